#include "tools/live/options.h"

#include <cstdio>

namespace bvm::live {
namespace {

constexpr double kMaxDurationSeconds = 1e7;  // about four months
constexpr char kFitScale[] = "fit";

}  // namespace

TOptions ParseOptions(const std::vector<std::string>& arguments) {
    TOptions options;
    options.Help = host::AsksForHelp(arguments);
    if (options.Help) return options;
    std::optional<std::string> source, fifoFormat;
    std::optional<host::TSize> size;
    host::TCommandLine line;
    line.WithValue = {
        {"--source", [&](const std::string& v) { source = v; }},
        {"--fifo-format", [&](const std::string& v) { fifoFormat = v; }},
        {"--size", [&](const std::string& v) { size = host::ParseSize("--size", v); }},
        {"--scale",
         [&](const std::string& v) {
             if (v != kFitScale)
                 options.Scale = {host::ParseDecimal("--scale", v, host::kMinScale, host::kMaxScale,
                                                     "fit or a factor from 0.25 to 8")};
         }},
        {"--fps", [&](const std::string& v) { options.Fps = host::ParseInteger("--fps", v, 1, host::kMaxFps); }},
        {"--gain", [&](const std::string& v) { options.GainDb = host::ParseGain("--gain", v); }},
        {"--duration",
         [&](const std::string& v) {
             options.Duration = host::ParseDecimal("--duration", v, 0, kMaxDurationSeconds, "a time in seconds");
         }},
        {"--snapshot",
         [&](const std::string& v) {
             if (!host::EndsWithIgnoringCase(v, ".png")) throw TUsageError("--snapshot writes a PNG: name it FILE.png");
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

    if (!options.File.empty() && (source || fifoFormat))
        throw TUsageError("give an audio file or --source, not both: a file is metered as it plays");
    options.Source = ParseSource(source, fifoFormat);
    // At a factor the window starts as large as the meter scaled.
    options.Size = size.value_or(options.Scale.IsFit()
                                     ? options.Size
                                     : host::TSize{host::ScaledSide(host::kDefaultWidth, options.Scale.Factor),
                                                   host::ScaledSide(host::kDefaultHeight, options.Scale.Factor)});
    return options;
}

std::string UsageText(const std::string& program) {
    char defaults[512];
    std::snprintf(defaults, sizeof defaults,
                  "  --size WxH         the window's first size (default %dx%d, the whole meter at its scale)\n"
                  "  --fps N            frames per second (default %d); the meter's rise and fall count frames\n"
                  "  --gain DB          added to every peak; a peak of 1.0 reads 0 dB (default %+g)\n",
                  host::kDefaultWidth, host::kDefaultHeight, host::kDefaultFps, host::kDefaultGainDb);
    return "Usage: " + program +
           " [OPTIONS] [AUDIO-FILE]\n"
           "Shows the Brisvaldomatics meter in a window, live: what the computer is playing, a source of the\n"
           "sound server, or an audio file that it plays and meters as it is heard, ending at its end.\n"
           "When the sound system, the device or the pipe is not there, or goes away, the window shows\n"
           "silence, says why, and the program tries again: what comes later is picked up by itself.\n"
           "\n"
           "Options:\n"
           "  --source SOURCE    what to meter (see Sources below); default: what the default output plays\n"
           "  --fifo-format RATE:BITS:CHANNELS  the samples in a pipe, in MPD's notation: BITS 16, 24, 32\n"
           "                     or f for float (default 44100:16:2)\n"
           "  --list-sources     list the sound server's sources, name and description, and exit\n" +
           std::string(defaults) +
           "  --scale fit|N      the meter as large as fits the window (default), or N times its size\n"
           "                     (0.25 to 8); at 1 it is drawn as in the player, cut off in a smaller window\n"
           "  --fullscreen       start full screen (F switches, Escape or Q quits)\n"
           "  --always-on-top    keep the window above the others\n"
           "  --duration SECONDS  quit by itself after this time\n"
           "  --snapshot FILE.png  write the last frame shown when the program ends\n"
           "  --plugin PATH      the plug-in library to load (default: the one installed or built with this program)\n"
           "  --help             show this text\n"
           "\n"
           "Sources:\n"
           "  monitor            what the default output of PulseAudio or PipeWire plays, following the default\n"
           "  input              the default recording input, following the default\n"
           "  NAME, pulse:NAME   a source of the sound server by its name (see --list-sources)\n"
           "  jack               what goes to the speakers of a JACK server, players that come later too\n"
           "  jack:PORT[,PORT]   JACK ports: left and right, or one on both faces\n"
           "  alsa:DEVICE        an ALSA capture device, without a sound server (alsa:hw:1,0, alsa:default)\n"
           "  fifo:PATH          raw samples from a named pipe, as MPD's fifo output writes them\n"
           "\n"
           "Exit status:\n"
           "  0                  done: the window closed, or the file or --duration ended\n"
           "  1                  failed: no display, no plug-in, an unreadable file, a request no sound\n"
           "                     system can grant\n"
           "  2                  a mistake on the command line\n"
           "  129, 130, 143      stopped by SIGHUP, SIGINT or SIGTERM\n";
}

}  // namespace bvm::live
