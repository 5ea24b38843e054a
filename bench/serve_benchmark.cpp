// What serving the meter costs the box and how late its frames reach a
// viewer, on loopback: the live meter shown nowhere, a tone from a pipe its
// source, and 0, 1, 10 and 100 viewers reading the stream; for each, the
// box's CPU (per cent of one core) and, per frame, the time from the box
// taking its peaks to the frame's arrival here (the box's steady clock is
// this machine's). The page adds its jitter margin to that, which its status
// line reports.
//
//   build/linux/bench/serve_benchmark [--seconds N]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/served_meter.h"

namespace bvm {
namespace {

using namespace std::chrono_literals;
using test::TClock;

double Milliseconds(TClock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

void Measure(const test::TBox& box, size_t count, double seconds, double idle) {
    std::vector<std::unique_ptr<test::TViewer>> viewers;
    // From as many computers as the box's share for each needs.
    for (size_t i = 0; i < count; ++i)
        viewers.push_back(std::make_unique<test::TViewer>(box.Port(), std::nullopt,
                                                          test::Loopback(1 + i / test::kMostFromOneAddress)));
    std::vector<pollfd> waits;
    for (const auto& viewer : viewers) waits.push_back({viewer->Descriptor(), POLLIN, 0});
    const auto watch = [&](std::chrono::duration<double> time) {
        for (const auto end = TClock::now() + time; TClock::now() < end;) {
            poll(waits.data(), waits.size(), 20);
            for (size_t i = 0; i < viewers.size(); ++i)
                if (waits[i].revents != 0) viewers[i]->Read();
        }
    };
    watch(1s);  // past the first frames' burst
    std::vector<size_t> skip;
    for (const auto& viewer : viewers) skip.push_back(viewer->Latencies().size());
    const double cpu0 = test::CpuSeconds(box.Pid());
    const auto start = TClock::now();
    watch(std::chrono::duration<double>(seconds));
    const double cpu = 100 * (test::CpuSeconds(box.Pid()) - cpu0) / Milliseconds(TClock::now() - start) * 1000;

    std::vector<TClock::duration> latencies;
    for (size_t i = 0; i < viewers.size(); ++i)
        latencies.insert(latencies.end(), viewers[i]->Latencies().begin() + static_cast<ptrdiff_t>(skip[i]),
                         viewers[i]->Latencies().end());
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "%4zu viewers: box %.2f %% of a core (%.4f %% more a viewer); frames arrive after %.2f ms "
        "(median), %.2f ms (99th), %.2f ms (worst)\n",
        count, cpu, (cpu - idle) / static_cast<double>(count), Milliseconds(latencies[latencies.size() / 2]),
        Milliseconds(latencies[latencies.size() * 99 / 100]), Milliseconds(latencies.back()));
}

}  // namespace
}  // namespace bvm

int main(int argc, char** argv) {
    double seconds = 20;
    if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::stod(argv[2]);
    const bvm::test::TBox box;
    std::printf("The live meter serving on loopback at %d frames a second, %.0f s each:\n", bvm::test::kFps, seconds);
    double idle = 0;
    for (const size_t count : {0, 1, 10, 100}) {
        std::fflush(stdout);
        if (count == 0) {
            const double cpu0 = bvm::test::CpuSeconds(box.Pid());
            const auto start = bvm::test::TClock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            idle = 100 * (bvm::test::CpuSeconds(box.Pid()) - cpu0) /
                   std::chrono::duration<double>(bvm::test::TClock::now() - start).count();
            std::printf("   0 viewers: box %.2f %% of a core\n", idle);
        } else {
            bvm::Measure(box, count, seconds, idle);
        }
    }
}
