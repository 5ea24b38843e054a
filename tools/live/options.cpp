/*
 * Turns the program's argument list into a TOptions, and writes the usage text that describes it.
 * ParseOptions first returns at once when help or a version is asked for. Otherwise it gives a
 * host::TCommandLine one handler per valued option, one per flag and one for bare operands, then
 * runs Parse once. Values that depend on one another are held in local optionals and resolved only
 * after the whole line is read, so the order of options never matters. Conflicting combinations
 * raise TUsageError, and the window's first size is derived last from --size or the scale.
 * UsageText prints its defaults from the constants the parser and TOptions use.
 */
#include "tools/live/options.h"

#include <cstdio>

#include "tools/host/version.h"
#include "tools/live/serve/meter_server.h"
#include "tools/live/titles/shairport_follower.h"

namespace bvm::live {
namespace {

// Upper bound shared by --duration, --blank-after and --idle-after, in seconds.
constexpr double kMaxDurationSeconds = 1e7;  // about four months
// The one --scale word that is not parsed as a number: it leaves view.Scale as it stands.
constexpr char kFitScale[] = "fit";
// Sources read before the loudspeakers play them (MPD's pipe, an ALSA
// loopback) run ahead by a buffer's length, rarely more than a second or two.
constexpr int32_t kMaxDelayMs = 2000;
// Lower bound for --blank-after and --idle-after, so 0 or 0.5 is refused with a usage error.
constexpr double kMinIdleSeconds = 1;

// Compares the text with std::to_string of each enumerator's integer value, so only those exact
// decimal spellings match. A leading zero, a sign or a space never matches.
host::TRotation ParseRotation(const std::string& text) {
    for (const host::TRotation rotation :
         {host::TRotation::Upright, host::TRotation::Quarter, host::TRotation::Half, host::TRotation::ThreeQuarters})
        if (text == std::to_string(static_cast<int>(rotation))) return rotation;
    // Reached only when none of the four matched.
    throw TUsageError("--rotate wants 0, 90, 180 or 270: how far the panel is turned clockwise as mounted, not '" +
                      text + "'");
}

// "auto" yields nullopt, which leaves the choice between stacked and side-by-side to whatever
// reads view.Layout later.
std::optional<host::TLayout> ParseLayout(const std::string& text) {
    if (text == "auto") return std::nullopt;
    if (text == "stacked") return host::TLayout::Stacked;
    if (text == "side-by-side") return host::TLayout::SideBySide;
    throw TUsageError("--layout wants auto, stacked or side-by-side, not '" + text + "'");
}

// The word "none" maps to TInfo::Off; the spelling on the command line differs from the
// enumerator.
TInfo ParseInfo(const std::string& text) {
    if (text == "auto") return TInfo::Auto;
    if (text == "strip") return TInfo::Strip;
    if (text == "none") return TInfo::Off;
    throw TUsageError("--info wants auto, strip or none, not '" + text + "'");
}

// The default of Clock is not applied here: it is applied after parsing, where --blank-after is
// weighed too.
TIdle ParseIdle(const std::string& text) {
    if (text == "clock") return TIdle::Clock;
    if (text == "blank") return TIdle::Blank;
    if (text == "meter") return TIdle::Meter;
    throw TUsageError("--idle wants clock, blank or meter, not '" + text + "'");
}

}  // namespace

TOptions ParseOptions(const std::vector<std::string>& arguments) {
    TOptions options;
    // Checked before the line is parsed, so when either is asked for, no other option is validated
    // at all.
    options.Help = host::AsksForHelp(arguments);
    options.Version = host::AsksForVersion(arguments);
    if (options.Help || options.Version) return options;
    // Kept as optionals rather than written into options, because they are resolved in pairs after
    // the whole line is read (source with fifoFormat, display with connector and mode, mpd with
    // the shairport pipe), and an option left out must stay distinct from one given.
    std::optional<std::string> source, fifoFormat, display, connector, mode, mpd, shairportPipe;
    std::optional<host::TSize> size;
    std::optional<double> blankAfter, idleAfter;
    std::optional<TIdle> idle;
    // A reference into the result: the scale, rotate, layout and info handlers write straight into
    // options, and the checks after Parse read what they wrote.
    TViewOptions& view = options.Window.View;
    host::TCommandLine line;
    // Each handler receives its option's value. A repeated option overwrites the earlier value,
    // except the serve-name option, which appends. The range parsers raise TUsageError for values
    // outside their bounds.
    line.WithValue = {
        {"--source", [&](const std::string& v) { source = v; }},
        {"--fifo-format", [&](const std::string& v) { fifoFormat = v; }},
        {"--mpd", [&](const std::string& v) { mpd = v; }},
        {"--shairport-pipe", [&](const std::string& v) { shairportPipe = v; }},
        {"--size", [&](const std::string& v) { size = host::ParseSize("--size", v); }},
        {"--scale",
         [&](const std::string& v) {
             // Any text other than "fit" must be a decimal within
             // host::kMinScale..host::kMaxScale; "fit" assigns nothing.
             if (v != kFitScale)
                 view.Scale = {host::ParseDecimal("--scale", v, host::kMinScale, host::kMaxScale,
                                                  "fit or a factor from 0.25 to 8")};
         }},
        {"--fps", [&](const std::string& v) { options.Fps = host::ParseInteger("--fps", v, 1, host::kMaxFps); }},
        {"--gain", [&](const std::string& v) { options.GainDb = host::ParseGain("--gain", v); }},
        {"--duration",
         [&](const std::string& v) {
             // Zero is accepted, as is anything up to 1e7 seconds.
             options.Duration = host::ParseDecimal("--duration", v, 0, kMaxDurationSeconds, "a time in seconds");
         }},
        {"--snapshot",
         [&](const std::string& v) {
             // The suffix test ignores case, so "out.PNG" passes while "out" or "out.jpg" is
             // refused before anything runs.
             if (!host::EndsWithIgnoringCase(v, ".png")) throw TUsageError("--snapshot writes a PNG: name it FILE.png");
             options.Snapshot = v;
         }},
        {"--plugin", [&](const std::string& v) { options.Plugin = v; }},
        {"--display", [&](const std::string& v) { display = v; }},
        {"--connector", [&](const std::string& v) { connector = v; }},
        {"--mode", [&](const std::string& v) { mode = v; }},
        {"--rotate", [&](const std::string& v) { view.Rotation = ParseRotation(v); }},
        {"--layout", [&](const std::string& v) { view.Layout = ParseLayout(v); }},
        {"--delay",
         [&](const std::string& v) {
             // An integer from 0 to 2000, stored as milliseconds.
             options.Delay = std::chrono::milliseconds(host::ParseInteger("--delay", v, 0, kMaxDelayMs));
         }},
        {"--serve", [&](const std::string& v) { options.Serve = ParseServeAddress(v); }},
        {kServeNameOption, [&](const std::string& v) { options.ServeNames.push_back(ParseServeName(v)); }},
        {"--blank-after",
         [&](const std::string& v) {
             // Held locally, not in options, because it must be checked against --idle and
             // --idle-after after parsing.
             blankAfter = host::ParseDecimal("--blank-after", v, kMinIdleSeconds, kMaxDurationSeconds,
                                             "a time in seconds, one or more");
         }},
        {"--idle", [&](const std::string& v) { idle = ParseIdle(v); }},
        {"--idle-after",
         [&](const std::string& v) {
             idleAfter = host::ParseDecimal("--idle-after", v, kMinIdleSeconds, kMaxDurationSeconds,
                                            "a time in seconds, one or more");
         }},
        {"--info", [&](const std::string& v) { view.Info = ParseInfo(v); }},
    };
    // Options that take no value; each sets its field to true however often it is given.
    line.Flags = {
        {"--fullscreen", [&] { options.Window.Fullscreen = true; }},
        {"--always-on-top", [&] { options.Window.AlwaysOnTop = true; }},
        {"--list-sources", [&] { options.ListSources = true; }},
        {"--list-displays", [&] { options.ListDisplays = true; }},
    };
    // A bare argument becomes the audio file; a second one is refused with both names quoted.
    line.Operand = [&](const std::string& argument) {
        if (!options.File.empty())
            throw TUsageError("give one audio file, not '" + options.File + "' and '" + argument + "'");
        options.File = argument;
    };
    // All handlers run here; every check below sees the complete line.
    line.Parse(arguments);

    // --fifo-format counts as well as --source, since either one describes a live source that a
    // file would replace.
    if (!options.File.empty() && (source || fifoFormat))
        throw TUsageError("give an audio file or --source, not both: a file is metered as it plays");
    // Each pair is resolved only now, with both of its members known.
    options.Source = ParseSource(source, fifoFormat);
    options.Titles = ParseTitleChoice(mpd, shairportPipe);
    options.Display = ParseDisplay(display, connector, mode);
    // Serve names are only meaningful to the server, so giving them without --serve is a usage
    // error.
    if (!options.ServeNames.empty() && !options.Serve)
        throw TUsageError(std::string(kServeNameOption) + " names the box for browsers: it goes with --serve");
    // Shown nowhere, served to no browser and kept in no file, the meter
    // would run unseen until stopped.
    if (options.Display.Kind == TDisplayKind::None && !options.Serve && options.Snapshot.empty() &&
        !options.ListSources && !options.ListDisplays)
        throw TUsageError("--display none shows the meter nowhere: give --serve, or --snapshot for its last frame");
    // At a scale of 1 the plug-in draws in the target itself, its faces
    // where it puts them.
    if (view.Scale.Factor == 1 && view.Layout == host::TLayout::SideBySide)
        throw TUsageError("--layout side-by-side is for the meter scaled (--scale fit or a factor), not --scale 1");
    // --blank-after is the older way to say --idle blank --idle-after.
    if (blankAfter && ((idle && *idle != TIdle::Blank) || idleAfter))
        throw TUsageError("--blank-after SECONDS is --idle blank --idle-after SECONDS: give one or the other");
    // --blank-after wins and means Blank; otherwise it is --idle, or Clock when neither is given.
    // For example, --idle meter alone gives Meter with IdleAfter 300.
    options.Idle = blankAfter ? TIdle::Blank : idle.value_or(TIdle::Clock);
    // The same precedence for the delay: --blank-after 60 gives 60, --idle-after 90 gives 90, and
    // neither gives kDefaultIdleSeconds.
    options.IdleAfter = blankAfter.value_or(idleAfter.value_or(kDefaultIdleSeconds));
    // Checked after parsing because --scale and --info may come in either order.
    if (view.Scale.Factor == 1 && view.Info == TInfo::Strip)
        throw TUsageError(
            "--info strip makes room by showing the meter smaller: it is for --scale fit or a factor, "
            "not --scale 1");
    // At a factor the window starts as large as the meter scaled.
    options.Window.Size =
        size.value_or(view.Scale.IsFit() ? options.Window.Size
                                         : host::TSize{host::ScaledSide(host::kDefaultWidth, view.Scale.Factor),
                                                       host::ScaledSide(host::kDefaultHeight, view.Scale.Factor)});
    return options;
}

// The three lines with numeric defaults are formatted with printf, so %+g always shows the gain's
// sign (a gain of 0 prints +0, one of -6 prints -6).
std::string UsageText(const std::string& program) {
    // snprintf never writes past these 512 bytes and always terminates the text, cutting it short
    // if it were longer.
    char defaults[512];
    std::snprintf(defaults, sizeof defaults,
                  "  --size WxH         the window's first size (default %dx%d, the whole meter at its scale)\n"
                  "  --fps N            frames per second (default %d); the meter's rise and fall count frames\n"
                  "  --gain DB          added to every peak; a peak of 1.0 reads 0 dB (default %+g)\n",
                  host::kDefaultWidth, host::kDefaultHeight, host::kDefaultFps, host::kDefaultGainDb);
    // The rest is joined as std::string so constants can be spliced in. The idle default is cast
    // to int first, because std::to_string of the double 300 would print "300.000000".
    return "Usage: " + program +
           " [OPTIONS] [AUDIO-FILE]\n"
           "Shows the Brisvaldomatics meter live, in a window on a desktop or full screen on a display\n"
           "without one: what the computer is playing, a source of the sound server, or an audio file that\n"
           "it plays and meters as it is heard, ending at its end. When the sound system, the device or the\n"
           "pipe is not there, or goes away, the meter shows silence, says why, and the program tries again:\n"
           "what comes later is picked up by itself; so is a display plugged in or switched on. It may also\n"
           "serve the meter to the browsers of the network, each showing the same frames.\n"
           "\n"
           "Options:\n"
           "  --source SOURCE    what to meter (see Sources below); default auto: whatever plays\n"
           "  --fifo-format RATE:BITS:CHANNELS  the samples in a pipe, in MPD's notation: BITS 16, 24, 32\n"
           "                     or f for float (default 44100:16:2)\n"
           "  --list-sources     list every kind of source, how to name it, and what each sound system there\n"
           "                     offers (or why it is not there); and the players it learns what is playing\n"
           "                     from, and whether each is there; and exit\n"
           "  --mpd HOST[:PORT]  the MPD to learn what is playing from: a host, [ADDRESS]:PORT, or the path\n"
           "                     of its socket (default: MPD_HOST and MPD_PORT, else MPD's socket, else\n"
           "                     localhost:6600)\n"
           "  --shairport-pipe PATH  shairport-sync's metadata pipe, to learn what an AirPlay sender plays\n"
           "                     (default " +
           std::string(kDefaultShairportPipe) + ")\n" + std::string(defaults) +
           "  --delay MS         show each sound this much later, 0 to 2000 (default 0): for sources read\n"
           "                     before the loudspeakers play them, such as MPD's pipe or an ALSA loopback\n"
           "  --display auto|window|kms[:DEVICE]|none  where to show the meter (see Displays below; default\n"
           "                     auto)\n"
           "  --connector NAME   the display's connector, as HDMI-A-1 (default: the first connected)\n"
           "  --mode WxH[@HZ]    the display's mode (default: the one it prefers)\n"
           "  --list-displays    list the display cards, their connectors and modes, and which one the meter\n"
           "                     takes, and exit\n"
           "  --scale fit|N      the meter as large as fits the window (default), or N times its size\n"
           "                     (0.25 to 8); at 1 it is drawn as in the player, cut off in a smaller window\n"
           "  --layout auto|stacked|side-by-side  the left face above the right, or beside it for a wide\n"
           "                     screen (default auto: whichever shows the faces larger)\n"
           "  --rotate 0|90|180|270  how far the screen is turned clockwise as mounted; the meter is drawn\n"
           "                     turned back (default: as the panel says, else 0)\n"
           "  --info auto|strip|none  what is playing and the time into it, on a fluorescent display beside\n"
           "                     the meter: auto (default) where the meter leaves a band large enough to read\n"
           "                     across a room, strip always (the meter made only as much smaller as room\n"
           "                     for it needs), none never\n"
           "  --idle clock|blank|meter  after --idle-after in silence: show the time and date large on the\n"
           "                     display (default), switch the display off (a window turns black), or keep\n"
           "                     the meter; the first sound brings the meter back\n"
           "  --idle-after SECONDS  how long the silence lasts first (default " +
           std::to_string(static_cast<int>(kDefaultIdleSeconds)) +
           ")\n"
           "  --blank-after SECONDS  the same as --idle blank --idle-after SECONDS\n"
           "  --serve ADDRESS:PORT  serve the meter to browsers: its web page, which shows each frame as it\n"
           "                     is shown here, and the stream of its frames; 0.0.0.0:8080 for every network\n"
           "                     of this computer, 127.0.0.1:8080 for this computer alone, port 0 for any free\n"
           "                     port. It changes nothing and serves up to " +
           std::to_string(TMeterServer::kMaxViewers) +
           " viewers\n"
           "  --serve-name NAME  a name browsers may reach the meter by, as box.lan; besides its addresses,\n"
           "                     localhost and this computer's own name, with or without .local, which it\n"
           "                     always answers to. May be given again\n"
           "  --fullscreen       start the window full screen (F switches, Escape or Q quits)\n"
           "  --always-on-top    keep the window above the others\n"
           "  --duration SECONDS  quit by itself after this time\n"
           "  --snapshot FILE.png  write the last frame shown when the program ends, and say where\n"
           "  --plugin PATH      the plug-in library to load (default: the one installed or built with this program)\n"
           "  --help             show this text\n"
           "  --version          show the program's version and where it came from\n"
           "\n"
           "Sources:\n"
           "  auto               whatever plays: players through the ALSA tap (see tap) while one plays, else\n"
           "                     the default output of PulseAudio or PipeWire (see monitor), else it waits\n"
           "                     for either; it follows when one stops and the other plays\n"
           "  monitor            what the default output of PulseAudio or PipeWire plays, following the default\n"
           "  input              the default recording input, following the default\n"
           "  NAME, pulse:NAME   a source of the sound server by its name or description, or an output's\n"
           "                     monitor by the output's (see --list-sources)\n"
           "  jack               what goes to the speakers of a JACK server, players that come later too\n"
           "  jack:PORT[,PORT]   JACK ports: left and right, or one on both faces\n"
           "  alsa:DEVICE        an ALSA capture device, without a sound server (alsa:hw:1,0, alsa:default)\n"
           "  tap                what players play through ALSA's PCM brisvaldomatics, without a sound server\n"
           "                     (they play to brisvaldomatics:SLAVE=\"hw:1,0\" in place of hw:1,0)\n"
           "  fifo:PATH          raw samples from a named pipe, as MPD's fifo output writes them\n"
           "  AUDIO-FILE         given without --source: played through PulseAudio or PipeWire and metered\n"
           "\n"
           "What is playing:\n"
           "  The artist and the title (or the file's name), and the elapsed time, from every player that\n"
           "  is there at once: MPD, a desktop player through MPRIS on the session bus, and shairport-sync's\n"
           "  metadata pipe; the one that began to play last is followed. Served to browsers under the\n"
           "  meter. A player that goes away is looked for again every 2 seconds.\n"
           "\n"
           "Displays:\n"
           "  auto               a window where a desktop session is there (WAYLAND_DISPLAY, DISPLAY or\n"
           "                     SDL_VIDEODRIVER set), the display itself otherwise\n"
           "  window             a window on the desktop\n"
           "  kms                full screen on the display itself, without a desktop (the kernel's mode\n"
           "                     setting): the first card with a display connected, whatever its number\n"
           "  kms:DEVICE         the card named, as kms:/dev/dri/card1\n"
           "  none               nowhere: for a box without a screen that serves its meter (--serve), or\n"
           "                     keeps its last frame (--snapshot); refused without either\n"
           "\n"
           "Exit status:\n"
           "  0                  done: the window closed, or the file or --duration ended\n"
           "  1                  failed: no display, or one another program holds; no plug-in, an\n"
           "                     unreadable file, a file without a sound server to play it through, a\n"
           "                     request no sound system can grant; an address that cannot be served on,\n"
           "                     no web page to serve\n"
           "  2                  a mistake on the command line\n"
           "  129, 130, 143      stopped by SIGHUP, SIGINT or SIGTERM\n";
}

}  // namespace bvm::live
