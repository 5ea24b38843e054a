// libpulse's main loop run by the live meter's own code in the test's
// process, against a PulseAudio server of the test's own: what a callback of
// ours raises inside libpulse comes out of the loop once libpulse has
// returned, as the program's kind of error, which the sound thread notes
// and, for trouble, tries again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <new>
#include <optional>
#include <thread>

#include "tests/support/sound_server.h"
#include "tools/host/sound_hand_over.h"
#include "tools/live/sound/pulse.h"
#include "tools/live/sound/sound_thread.h"

namespace bvm {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr auto kTimeout = 10s;

// On its first run, the server's news of an output added reaches a
// callback that raises `fault`; on the next it is taken as it comes, and
// the source ends.
class TFaultySource final : public live::TSoundSource {
public:
    TFaultySource(const test::TSoundServer& server, std::function<void()> fault, std::atomic<int>& runs,
                  std::atomic<bool>& done)
        : FServer(server), FFault(std::move(fault)), FRuns(runs), FDone(done) {}

    void Run(live::TSoundReport&, const live::TSoundStop& stop) override {
        live::TPulseConnection connection(stop);
        const bool first = FRuns++ == 0;
        bool changed = false;
        connection.WatchDevices([&] {
            if (first) FFault();
            changed = true;
        });
        FServer.AddOutput("added" + std::to_string(FRuns), "Added");
        connection.RunUntil([&] { return changed; });
        FDone = true;
    }

private:
    const test::TSoundServer& FServer;
    std::function<void()> FFault;
    std::atomic<int>& FRuns;
    std::atomic<bool>& FDone;
};

struct TFaultCase {
    const char* Name;
    std::function<void()> Fault;
    std::optional<host::TSoundHandOver::TNote> Note;  // what the sound thread says
    int Runs;
    std::string Failure;  // what ended the sound, if anything did
};

class CallbackFaults : public ::testing::TestWithParam<TFaultCase> {
protected:
    CallbackFaults() { setenv("PULSE_SERVER", FServer.Address().c_str(), 1); }
    ~CallbackFaults() override { unsetenv("PULSE_SERVER"); }

    test::TSoundServer FServer;
};

TEST_P(CallbackFaults, ReachTheSoundThreadAsTheProgramsKind) {
    const TFaultCase& c = GetParam();
    host::TSoundHandOver handOver(2, 0);
    std::atomic<int> runs{0};
    std::atomic<bool> done{false};
    {
        const live::TSoundThread thread(handOver, std::make_unique<TFaultySource>(FServer, c.Fault, runs, done));
        for (const auto deadline = TClock::now() + kTimeout; !done && !handOver.Ended() && TClock::now() < deadline;)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(runs, c.Runs);
    EXPECT_EQ(handOver.TakeNote(), c.Note);
    EXPECT_EQ(handOver.Ended(), !c.Failure.empty());
    EXPECT_EQ(handOver.Failure(), c.Failure);
}

// Out of memory is trouble, tried again; a failure keeps its kind.
const host::TSoundHandOver::TNote kOutOfMemory{"out of memory; trying again every second", "out of memory", true};

INSTANTIATE_TEST_SUITE_P(
    Live, CallbackFaults,
    ::testing::Values(TFaultCase{"OutOfMemory", [] { throw std::bad_alloc(); }, kOutOfMemory, 2, {}},
                      TFaultCase{"Failure", [] { throw live::TSoundFailure("cannot go on"); }, {}, 1, "cannot go on"}),
    [](const ::testing::TestParamInfo<TFaultCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace bvm
