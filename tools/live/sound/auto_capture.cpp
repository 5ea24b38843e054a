#include "tools/live/sound/auto_capture.h"

#include <functional>
#include <optional>
#include <thread>

#include "tools/live/sound/pulse.h"
#include "tools/live/sound/pulse_capture.h"
#include "tools/live/sound/tap_capture.h"

namespace bvm::live {
namespace {

using TClock = std::chrono::steady_clock;

// How often the tap is looked at for a player that starts or stops: a
// player's periods come a few times a second at least, so that one that
// plays is seen advance from one look to the next.
constexpr auto kLook = std::chrono::milliseconds(250);
// A tap that has stood still this long has no player playing through it:
// longer than the longest period a player writes at once, and than a
// device takes to start (a player fills its buffer, then waits while the
// device starts: a second or two for a sound server's null output).
constexpr auto kStill = std::chrono::seconds(3);
// How often a sound server that is not there is tried again.
constexpr auto kRetry = std::chrono::seconds(1);
constexpr char kWaiting[] = "waiting for either";

class TAutoCapture final : public TSoundSource {
public:
    void Run(TSoundReport& report, const TSoundStop& stop) override {
        std::string serverTrouble;
        auto serverDue = TClock::now();
        // A ring's first look tells only that it is open: one open as the
        // program starts is looked at again before anything is chosen.
        try {
            if (FTap.Look().Open > 0 && !stop.Sleep(kLook)) throw TSoundStopped();
        } catch (const TSoundTrouble&) {
        }
        for (;;) {
            if (TapPlays()) {
                try {
                    Follow(*TapCapture(), report, stop, [&] { return TapPlays(); });
                } catch (const TSoundTrouble&) {
                    // Its folder went as it started: looked at again in a while.
                    if (!stop.Sleep(kLook)) throw TSoundStopped();
                }
                continue;
            }
            if (TClock::now() >= serverDue) {
                try {
                    Follow(*PulseCapture({TPulseTarget::DefaultOutput, {}}), report, stop, [&] { return !TapPlays(); });
                    continue;
                } catch (const TSoundTrouble& e) {
                    serverTrouble = e.what();
                    serverDue = TClock::now() + kRetry;
                }
            }
            // The same words each time: said once, however long it waits.
            report.Trouble("no player plays through the tap, and " + serverTrouble, kWaiting);
            if (!stop.Sleep(kLook)) throw TSoundStopped();
        }
    }

private:
    // Whether a player played through the tap lately, looked at now.
    bool TapPlays() {
        const auto now = TClock::now();
        try {
            if (FTap.Look().Playing > 0) FTapPlayed = now;
        } catch (const TSoundTrouble&) {
            // No rings' folder: no player plays through it.
        }
        return FTapPlayed && now - *FTapPlayed < kStill;
    }

    // Runs `source` as long as `keep` holds, looked at every kLook on a
    // thread of its own, since the source waits on its own system. Its
    // trouble is raised; a stop of the program stops it.
    static void Follow(TSoundSource& source, TSoundReport& report, const TSoundStop& stop,
                       const std::function<bool()>& keep) {
        TSoundStop ended;
        std::thread watch([&] {
            try {
                while (!stop.WaitFor(ended.Descriptor(), kLook) && keep()) {
                }
            } catch (...) {
                // A stop of the program, or a look that failed: either ends the source.
            }
            ended.Request();
        });
        try {
            source.Run(report, ended);
        } catch (const TSoundStopped&) {
        } catch (...) {
            ended.Request();
            watch.join();
            throw;
        }
        ended.Request();
        watch.join();
        stop.Check();
    }

    TTapPlayers FTap;
    std::optional<TClock::time_point> FTapPlayed;
};

}  // namespace

std::unique_ptr<TSoundSource> AutoCapture() { return std::make_unique<TAutoCapture>(); }

std::string AutoChain() {
    std::string text = "--source auto, the default, meters the first of these that is there:\n  the ALSA tap: ";
    bool tapPlays = false;
    try {
        TTapPlayers tap;
        tap.Look();
        std::this_thread::sleep_for(kLook);
        const TTapPlayers::TLook look = tap.Look();
        tapPlays = look.Playing > 0;
        text += std::to_string(look.Playing) + " of " + std::to_string(look.Open) + " PCMs open through it playing\n";
    } catch (const TSoundTrouble& e) {
        text += std::string("not there: ") + e.what() + "\n";
    }
    text += "  the sound server's default output: ";
    std::string server;
    try {
        const TSoundStop never;
        const TPulseConnection connection(never);
        const std::optional<TPulseDevice> output = connection.Output(connection.Defaults().first);
        if (output) server = output->Description + " (" + output->Monitor + ")";
        text += output ? server + "\n" : "not there: the sound server has no output\n";
    } catch (const TSoundTrouble& e) {
        text += std::string("not there: ") + e.what() + "\n";
    }
    text += "  nothing: it waits for either\n";
    return text + "  now: " + (tapPlays ? std::string("the ALSA tap") : !server.empty() ? server : "nothing") + "\n";
}

}  // namespace bvm::live
