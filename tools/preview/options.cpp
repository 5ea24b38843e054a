/*
 * Parses the preview program's arguments into a TOptions. It also builds the help text from the
 * same default constants. Each option's value is checked by its own handler as the line is read,
 * and the single operand becomes the input file. Rules that tie options together are checked only
 * after the whole line has been parsed, so they hold whatever order the options came in. Every
 * error is a TUsageError.
 */
#include "tools/preview/options.h"

#include <cstdio>

#include "tools/host/output_files.h"
#include "tools/host/version.h"
#include "tools/preview/zoom.h"

namespace bvm::preview {
namespace {

constexpr double kMaxSeconds = 1e7;     // about four months: any longer is a typing mistake
// The percent form of --at is capped at the whole length of the sound.
constexpr double kWholeLength = 100.0;  // percent

}  // namespace

TOptions ParseOptions(const std::vector<std::string>& arguments) {
    TOptions options;
    options.Help = host::AsksForHelp(arguments);
    options.Version = host::AsksForVersion(arguments);
    // --help or --version anywhere wins over every other argument, even a malformed one, and skips
    // all the checks below.
    if (options.Help || options.Version) return options;
    host::TCommandLine line;
    line.WithValue = {
        {"--size",
         [&](const std::string& v) {
             const host::TSize size = host::ParseSize("--size", v);
             options.Width = size.Width;
             options.Height = size.Height;
         }},
        {"--fps", [&](const std::string& v) { options.Fps = host::ParseInteger("--fps", v, 1, host::kMaxFps); }},
        {"--gain", [&](const std::string& v) { options.GainDb = host::ParseGain("--gain", v); }},
        {"--at",
         [&](const std::string& v) {
             const std::string wanted = "a time in seconds, or a share of the length such as 50%";
             // A trailing % chooses a share of the length: "50%" gives Value 50 with Percent set,
             // while "12.5" gives 12.5 seconds. Given keeps the text as it was typed.
             if (v.ends_with('%'))
                 options.SnapshotAt =
                     TMoment{host::ParseDecimal("--at", v.substr(0, v.size() - 1), 0, kWholeLength, wanted), true, v};
             else
                 options.SnapshotAt = TMoment{host::ParseDecimal("--at", v, 0, kMaxSeconds, wanted), false, v};
         }},
        {"--zoom",
         [&](const std::string& v) {
             char wanted[64];
             // The message is built from the limits themselves, so it always matches the range
             // that ParseDecimal enforces.
             std::snprintf(wanted, sizeof wanted, "a factor from %g to %g", host::kMinScale, host::kMaxScale);
             options.Zoom = host::ParseDecimal("--zoom", v, host::kMinScale, host::kMaxScale, wanted);
         }},
        {"--plugin", [&](const std::string& v) { options.Plugin = v; }},
        {"--snapshot",
         [&](const std::string& v) {
             // The check ignores case, so "Out.PNG" is accepted.
             if (!host::EndsWithIgnoringCase(v, ".png"))
                 throw TUsageError("--snapshot writes a PNG: name it FILE.png");
             options.Snapshot = v;
         }},
        {"--video",
         [&](const std::string& v) {
             // The format is chosen from the file's name. Video is set only once a format is
             // found.
             options.VideoFormat = FindVideoFormat(v);
             if (!options.VideoFormat)
                 throw TUsageError("--video cannot write '" + v + "': name it " + VideoFormatNames());
             options.Video = v;
         }},
    };
    line.Operand = [&](const std::string& argument) {
        // Only one operand is allowed. A second one raises an error naming both.
        if (!options.Input.empty())
            throw TUsageError("give one audio file, not '" + options.Input + "' and '" + argument + "'");
        options.Input = argument;
    };
    // The handlers above run from inside Parse, in the order the arguments were given.
    line.Parse(arguments);

    if (options.Snapshot.empty() && options.Video.empty())
        throw TUsageError("nothing to write: give --snapshot FILE.png --at SECONDS, --video FILE, or both");
    // --snapshot and --at must be given together, in either direction.
    if (!options.Snapshot.empty() && !options.SnapshotAt) throw TUsageError("--snapshot wants --at SECONDS as well");
    if (options.Snapshot.empty() && options.SnapshotAt) throw TUsageError("--at is the time of a --snapshot");
    if (!options.Snapshot.empty() && host::SameFile(options.Snapshot, options.Video))
        throw TUsageError("--snapshot and --video name the same file");
    for (const auto& [option, output] : {std::pair{"--snapshot", options.Snapshot}, {"--video", options.Video}})
        if (!options.Input.empty() && host::SameFile(options.Input, output))
            throw TUsageError(std::string(option) + " names the input file " + options.Input +
                              ", which would be overwritten");
    // Checked here so that a size and zoom whose product is too large are refused before anything
    // is rendered.
    if (TZoom::Side(options.Width, options.Zoom) > host::kMaxSide ||
        TZoom::Side(options.Height, options.Zoom) > host::kMaxSide)
        throw TUsageError("--zoom makes frames larger than " + std::to_string(host::kMaxSide) + " pixels on a side");
    return options;
}

std::string UsageText(const std::string& program) {
    char defaults[768];
    // snprintf fills the defaults into the help, so the help always shows the constants in use.
    std::snprintf(defaults, sizeof defaults,
                  "  --size WxH           the area the meter draws in (default %dx%d, the whole meter)\n"
                  "  --zoom FACTOR        scale the frames by %g to %g before they are written, for larger or\n"
                  "                       smaller videos\n"
                  "  --fps N              frames per second (default %d); each frame shows the peaks of its samples\n"
                  "  --gain DB            added to every peak before it reaches the meter; a peak of 1.0 reads 0 dB\n"
                  "                       (default %+g for a file, %+g for the built-in programme)\n",
                  host::kDefaultWidth, host::kDefaultHeight, host::kMinScale, host::kMaxScale, host::kDefaultFps,
                  host::kDefaultGainDb, kProgrammeGainDb);
    return "Usage: " + program +
           " [OPTIONS] [AUDIO-FILE]\n"
           "Renders the Brisvaldomatics meter from the sound of a file (any that ffmpeg reads: WAV, FLAC, MP3,\n"
           "AAC and ALAC in .m4a, Ogg, Opus, the soundtrack of a video), or from a built-in demo programme\n"
           "of " +
           std::to_string(static_cast<int>(kProgrammeSeconds)) +
           " seconds when none is given. Of more than two channels the meter shows the stereo downmix.\n"
           "No file is left half-written.\n"
           "\n"
           "Options:\n"
           "  --snapshot FILE.png  write the frame shown at --at as a PNG\n"
           "  --at TIME            the time of the snapshot: SECONDS, or a share of the length such as 50%\n"
           "  --video FILE         write a video: .mp4 (H.264, AAC), .webm (VP9, Opus),\n"
           "                       .mkv (lossless H.264 RGB, FLAC) or .gif (no sound); needs ffmpeg\n" +
           std::string(defaults) +
           "  --plugin PATH        the plug-in library to load (default: the one built with this program)\n"
           "  --help               show this text\n"
           "  --version            show the program's version and where it came from\n"
           "\n"
           "Exit status:\n"
           "  0                    done\n"
           "  1                    failed: an unreadable input, ffmpeg missing or failing, no plug-in\n"
           "  2                    a mistake on the command line\n"
           "  129, 130, 143        stopped by SIGHUP, SIGINT or SIGTERM\n";
}

}  // namespace bvm::preview
