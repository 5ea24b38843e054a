// brisvaldomatics-preview: the meter rendered from audio, without the player.
// See UsageText in options.cpp for the command line.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/preview/options.h"
#include "tools/preview/render.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;  // as shells report a program ended by a signal

bvm::preview::TStopSignal gStop{0};

void RequestStop(int signal) { gStop = signal; }

// Ctrl-C, a closed terminal and a polite kill end the render at the next
// frame, so that the files under way are removed rather than left
// half-written. No SA_RESTART: a wait for ffmpeg returns and sees the request.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A failing ffmpeg shows as a failed write, not as this program's death.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bvm::preview;
    const std::string program = std::filesystem::path(argv[0]).filename().string();
    const auto report = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    };
    try {
        const TOptions options = ParseOptions({argv + 1, argv + argc});
        if (options.Help) {
            std::fputs(UsageText(program).c_str(), stdout);
            return 0;
        }
        CatchStopSignals();
        Render(options, gStop);
        return 0;
    } catch (const TUsageError& e) {
        report(std::string(e.what()) + " (see --help)");
        return kExitUsage;
    } catch (const std::exception& e) {
        const int signal = gStop.load();
        if (signal == 0) {
            report(e.what());
            return kExitFailure;
        }
        report(std::string("stopped by SIG") + sigabbrev_np(signal) + "; nothing written");
        return kExitSignalBase + signal;
    }
}
