/*
 * Turns the --source text into a variant choice, makes the matching source from it, and writes the
 * --list-sources text. ParseSource refuses paths first, then checks that --fifo-format goes with
 * fifo:, then matches whole keywords before looking at the part before the first colon. A
 * colonless text that is no keyword is taken as a PulseAudio name. MakeSource calls each system's
 * factory by the variant's type. SourceList reports a system that is not there and still lists the
 * rest.
 */
#include "tools/live/sound/sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "tools/host/command_line.h"
#include "tools/live/sound/alsa_capture.h"
#include "tools/live/sound/auto_capture.h"
#include "tools/live/sound/jack_capture.h"
#include "tools/live/sound/pulse.h"
#include "tools/live/sound/tap_capture.h"

namespace bvm::live {
namespace {

using host::TUsageError;

constexpr char kSourceOption[] = "--source";
constexpr char kFifoFormatOption[] = "--fifo-format";
constexpr char kDefaultFifoFormat[] = "44100:16:2";
constexpr size_t kMaxJackPorts = 2;

// Keeps empty parts: "a,,b" gives three and "a," gives "a" and an empty one. With no separator
// left, npos minus start takes the rest of the text.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// What follows "system:", which must not be empty.
std::string Rest(const std::string& text, size_t colon, const std::string& wanted) {
    // Called only with a found colon; for "alsa:" the rest is empty, and the error names what was
    // wanted.
    const std::string rest = text.substr(colon + 1);
    if (rest.empty()) throw TUsageError(std::string(kSourceOption) + " " + text + " wants " + wanted);
    return rest;
}

// A path is never a source's name: given alone it would be waited for as
// one for good. The user is told what to write instead: a pipe is read with
// fifo:, a file is played given without --source. A path is what starts as
// one, or a pipe that is there; not any text with a slash, which a
// description may hold ("HDMI / DisplayPort").
void RefusePath(const std::string& text, size_t colon) {
    struct stat status {};
    const bool exists = stat(text.c_str(), &status) == 0;
    const bool path = text.starts_with('/') || text.starts_with("./") || text.starts_with("../");
    // Text that does not look like a path passes unless it has no colon and names an existing
    // pipe; "fifo:/tmp/x" passes because it starts with "fifo".
    if (!path && !(colon == std::string::npos && exists && S_ISFIFO(status.st_mode))) return;
    // A regular file is pointed to playing; any other path, existing or not, is pointed to fifo:.
    if (exists && S_ISREG(status.st_mode))
        throw TUsageError(std::string(kSourceOption) + " " + text +
                          " is a file: give it without --source to play it and meter it");
    throw TUsageError(std::string(kSourceOption) + " " + text + " is not a source: did you mean fifo:" + text + "?");
}

// One kind of source, as --list-sources lists it: how --source names it, and
// what there is; or why there is none.
struct TListedKind {
    const char* Heading;
    const char* Prefix;  // before each name, in --source
    std::function<std::vector<TListedSource>()> List;
};

void ListKind(const TListedKind& kind, std::string& text) {
    text += std::string(kind.Heading) + "\n";
    std::vector<TListedSource> sources;
    try {
        // Only TSoundTrouble is caught, so an absent system prints "not there" and the kinds after
        // it are still listed.
        sources = kind.List();
    } catch (const TSoundTrouble& e) {
        text += std::string("  not there: ") + e.what() + "\n";
        return;
    }
    if (sources.empty()) text += "  none\n";
    // Names are padded to the longest so that descriptions line up: with names of 3 and 7
    // characters, the shorter gets 4 spaces.
    size_t width = 0;
    for (const TListedSource& source : sources) width = std::max(width, source.Name.size());
    for (const TListedSource& source : sources) {
        std::string line = "  " + std::string(kind.Prefix) + source.Name +
                           std::string(width - source.Name.size(), ' ') + "  " + source.Description + "  " +
                           source.Marks;
        // A source without a description or marks ends at its name.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
}

}  // namespace

TSourceChoice ParseSource(const std::optional<std::string>& given, const std::optional<std::string>& fifoFormat) {
    const std::string text = given.value_or("auto");
    const size_t colon = text.find(':');
    // Runs before the colon split, so "./a:b" is refused instead of being read as the system
    // "./a".
    RefusePath(text, colon);
    const std::string system = text.substr(0, colon);
    // Given with anything but fifo:PATH, even with the default auto, --fifo-format is an error.
    if (fifoFormat && !(colon != std::string::npos && system == "fifo"))
        throw TUsageError(std::string(kFifoFormatOption) + " is for " + kSourceOption + " fifo:PATH alone");
    // Reached only through an explicit empty --source, because the default is auto.
    if (text.empty())
        throw TUsageError(std::string(kSourceOption) +
                          " wants auto, monitor, input, jack, alsa:DEVICE, tap, fifo:PATH or the name of a source");
    // Keywords match the whole text only, so "jack" and "jack:x" take different paths.
    if (text == "auto") return TAutoChoice{};
    if (text == "monitor") return TPulseChoice{TPulseTarget::DefaultOutput, {}};
    if (text == "input") return TPulseChoice{TPulseTarget::DefaultInput, {}};
    if (text == "jack") return TJackChoice{};
    if (text == "tap") return TTapChoice{};
    // A colonless text left over is a PulseAudio name or description; "tap:..." is refused further
    // down.
    if (colon == std::string::npos) return TPulseChoice{TPulseTarget::Named, text};
    if (system == "pulse") return TPulseChoice{TPulseTarget::Named, Rest(text, colon, "the name of a source")};
    if (system == "tap")
        throw TUsageError(std::string(kSourceOption) + " tap takes no device: it hears every player through the tap");
    if (system == "alsa") return TAlsaChoice{Rest(text, colon, "an ALSA device, as alsa:hw:1,0")};
    if (system == "fifo")
        return TFifoChoice{Rest(text, colon, "the path of a named pipe"),
                           ParsePcmFormat(kFifoFormatOption, fifoFormat.value_or(kDefaultFifoFormat))};
    if (system == "jack") {
        // "jack:a,b" gives two ports. "jack:a,,b" gives three and "jack:a," gives an empty one,
        // and both are refused.
        const std::vector<std::string> ports = Split(Rest(text, colon, "one or two ports, as jack:PORT,PORT"), ',');
        if (ports.size() > kMaxJackPorts || std::ranges::any_of(ports, [](const auto& port) { return port.empty(); }))
            throw TUsageError(std::string(kSourceOption) + " " + text + " wants one or two ports, as jack:PORT,PORT");
        return TJackChoice{ports};
    }
    throw TUsageError(std::string(kSourceOption) + " names no sound system '" + system +
                      "': auto, monitor, input, jack, alsa:, tap, fifo:, pulse: or a source's name");
}

std::string SourceList() {
    const TListedKind kinds[] = {
        {"The sound server (PulseAudio or PipeWire), as --source NAME; an output's name or description meters its "
         "monitor:",
         "", ListPulseSources},
        {"JACK, as --source jack:PORT[,PORT]; --source jack meters what goes to the ports marked [speakers]:", "jack:",
         ListJackPorts},
        {"ALSA's capture devices, as --source alsa:DEVICE:", "alsa:", ListAlsaCaptureDevices},
    };
    // The auto chain's text comes first, then each system's heading and sources, then the kinds
    // that have nothing to list.
    std::string text = AutoChain();
    for (const TListedKind& kind : kinds) ListKind(kind, text);
    return text +
           "A named pipe, as --source fifo:PATH: raw samples, as MPD's fifo output writes them, in --fifo-format\n"
           "  RATE:BITS:CHANNELS (default " +
           kDefaultFifoFormat +
           ")\n"
           "The ALSA tap, as --source tap: what players play through the PCM brisvaldomatics:SLAVE=DEVICE\n"
           "A file, given without --source: played through the sound server and metered as it is heard\n";
}

std::unique_ptr<TSoundSource> MakeSource(const TSourceChoice& choice) {
    struct TMake {
        std::unique_ptr<TSoundSource> operator()(const TAutoChoice&) const { return AutoCapture(); }
        std::unique_ptr<TSoundSource> operator()(const TPulseChoice& pulse) const { return PulseCapture(pulse); }
        std::unique_ptr<TSoundSource> operator()(const TJackChoice& jack) const { return JackCapture(jack.Ports); }
        std::unique_ptr<TSoundSource> operator()(const TAlsaChoice& alsa) const { return AlsaCapture(alsa.Device); }
        std::unique_ptr<TSoundSource> operator()(const TTapChoice&) const { return TapCapture(); }
        std::unique_ptr<TSoundSource> operator()(const TFifoChoice& fifo) const {
            return FifoCapture(fifo.Path, fifo.Format);
        }
    };
    // std::visit needs an operator for every alternative, so a choice added to TSourceChoice
    // without one here does not compile.
    return std::visit(TMake{}, choice);
}

}  // namespace bvm::live
