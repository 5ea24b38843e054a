// brisvaldomatics-preview: the meter rendered from audio, without the player.
// See UsageText in options.cpp for the command line.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/host/version.h"
#include "tools/preview/options.h"
#include "tools/preview/render.h"

int main(int argc, char** argv) {
    using namespace bvm::preview;
    using bvm::host::kExitFailure;
    using bvm::host::kExitUsage;
    const std::string program = std::filesystem::path(argv[0]).filename().string();
    const auto report = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    };
    // Stopped, the render ends at the next frame and removes the files under
    // way. A failing ffmpeg shows as a failed write, not as this program's death.
    const TStopSignal& stop = bvm::host::CatchStopSignals();
    signal(SIGPIPE, SIG_IGN);
    try {
        const TOptions options = ParseOptions({argv + 1, argv + argc});
        if (options.Help) {
            std::fputs(UsageText(program).c_str(), stdout);
            return 0;
        }
        if (options.Version) {
            std::fputs(bvm::host::VersionText(kProgramName).c_str(), stdout);
            return 0;
        }
        Render(options, stop);
        return 0;
    } catch (const TUsageError& e) {
        report(std::string(e.what()) + " (see --help)");
        return kExitUsage;
    } catch (const std::exception& e) {
        const int signal = stop.load();
        if (signal == 0) {
            report(e.what());
            return kExitFailure;
        }
        report(std::string("stopped by SIG") + sigabbrev_np(signal) + "; nothing written");
        return bvm::host::StoppedExitCode(signal);
    }
}
