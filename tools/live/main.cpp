// brisvaldomatics-live: the meter in a window on the desktop, live.
// See UsageText in options.cpp for the command line.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/host/version.h"
#include "tools/live/live_meter.h"
#include "tools/live/options.h"

namespace {

// The window's title, the names of devices in the user's language, reaches
// every window manager whole only under a locale whose characters are
// UTF-8: Xlib converts by it the title that those reading WM_NAME get. Only
// the characters: numbers on the command line are read with the C library,
// and a decimal comma would break them. Under the C locale, as under
// systemd, the C library's own UTF-8 one.
void UseUtf8Characters() {
    if (std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bvm::live;
    using bvm::host::kExitFailure;
    using bvm::host::kExitUsage;
    const std::string program = kProgramName;
    const auto report = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    };
    UseUtf8Characters();
    try {
        const TOptions options = ParseOptions({argv + 1, argv + argc});
        if (options.Help) {
            std::fputs(UsageText(program).c_str(), stdout);
            return 0;
        }
        if (options.Version) {
            std::fputs(bvm::host::VersionText(program).c_str(), stdout);
            return 0;
        }
        if (options.ListSources) {
            std::fputs((SourceList() + TitleSourceList(options.Titles)).c_str(), stdout);
            return 0;
        }
        if (options.ListDisplays) {
            std::fputs(ListDisplays(options.Display.Kms).c_str(), stdout);
            return 0;
        }
        // Ctrl-C, a closed terminal and a polite kill end the meter at the
        // next frame, as closing its window does: the plug-in finalized and freed.
        const TStopSignal& stop = bvm::host::CatchStopSignals();
        RunLiveMeter(options, stop);
        const int signal = stop.load();
        return signal == 0 ? 0 : bvm::host::StoppedExitCode(signal);
    } catch (const TUsageError& e) {
        report(std::string(e.what()) + " (see --help)");
        return kExitUsage;
    } catch (const std::exception& e) {
        report(e.what());
        return kExitFailure;
    }
}
