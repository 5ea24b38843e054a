#include "tools/live/options.h"

#include <cstdio>

#include "tools/live/capture.h"

namespace bvm::live {
namespace {

constexpr double kMaxDurationSeconds = 1e7;  // about four months

// What --source takes besides a source's own name.
constexpr char kInputSource[] = "input";
constexpr char kMonitorSource[] = "monitor";

}  // namespace

TOptions ParseOptions(const std::vector<std::string>& arguments) {
    TOptions options;
    options.Help = host::AsksForHelp(arguments);
    if (options.Help) return options;
    std::string source;
    host::TCommandLine line;
    line.WithValue = {
        {"--source",
         [&](const std::string& v) {
             if (v.empty()) throw TUsageError("--source wants input, monitor or the name of a source");
             source = v;
         }},
        {"--size", [&](const std::string& v) { options.Size = host::ParseSize("--size", v); }},
        {"--fps", [&](const std::string& v) { options.Fps = host::ParseInteger("--fps", v, 1, host::kMaxFps); }},
        {"--gain", [&](const std::string& v) { options.GainDb = host::ParseGain("--gain", v); }},
        {"--duration",
         [&](const std::string& v) {
             options.Duration = host::ParseDecimal("--duration", v, 0, kMaxDurationSeconds, "a time in seconds");
         }},
        {"--snapshot",
         [&](const std::string& v) {
             if (!host::EndsWithIgnoringCase(v, ".png"))
                 throw TUsageError("--snapshot writes a PNG: name it FILE.png");
             options.Snapshot = v;
         }},
        {"--plugin", [&](const std::string& v) { options.Plugin = v; }},
    };
    line.Flags = {
        {"--fullscreen", [&] { options.Fullscreen = true; }},
        {"--always-on-top", [&] { options.AlwaysOnTop = true; }},
        {"--list-sources", [&] { options.ListSources = true; }},
    };
    line.Operand = [&](const std::string& argument) {
        if (!options.File.empty())
            throw TUsageError("give one audio file, not '" + options.File + "' and '" + argument + "'");
        options.File = argument;
    };
    line.Parse(arguments);

    if (!options.File.empty() && !source.empty())
        throw TUsageError("give an audio file or --source, not both: a file is metered as it plays");
    if (options.File.empty())
        options.Source = source == kInputSource                    ? kDefaultInput
                         : source.empty() || source == kMonitorSource ? kDefaultMonitor
                                                                      : source;
    return options;
}

std::string UsageText(const std::string& program) {
    char defaults[512];
    std::snprintf(defaults, sizeof defaults,
                  "  --size WxH         the window's first size (default %dx%d, the whole meter)\n"
                  "  --fps N            frames per second (default %d); the meter's rise and fall count frames\n"
                  "  --gain DB          added to every peak; a peak of 1.0 reads 0 dB (default %+g)\n",
                  host::kDefaultWidth, host::kDefaultHeight, host::kDefaultFps, host::kDefaultGainDb);
    return "Usage: " + program +
           " [OPTIONS] [AUDIO-FILE]\n"
           "Shows the Brisvaldomatics meter in a window, live: what the computer is playing, a source of the\n"
           "sound server, or an audio file that it plays and meters as it is heard, ending at its end.\n"
           "Without a sound server the window shows silence and the program tries again every second.\n"
           "\n"
           "Options:\n"
           "  --source SOURCE    what to meter: monitor (default: what the default output plays), input\n"
           "                     (the default recording input) or the name of a source\n"
           "  --list-sources     list the sound server's sources, name and description, and exit\n" +
           std::string(defaults) +
           "  --fullscreen       start full screen (F switches, Escape or Q quits)\n"
           "  --always-on-top    keep the window above the others\n"
           "  --duration SECONDS  quit by itself after this time\n"
           "  --snapshot FILE.png  write the last frame shown when the program ends\n"
           "  --plugin PATH      the plug-in library to load (default: the one installed or built with this program)\n"
           "  --help             show this text\n"
           "\n"
           "Exit status:\n"
           "  0                  done: the window closed, or the file or --duration ended\n"
           "  1                  failed: no display, no plug-in, an unreadable file\n"
           "  2                  a mistake on the command line\n"
           "  129, 130, 143      stopped by SIGHUP, SIGINT or SIGTERM\n";
}

}  // namespace bvm::live
