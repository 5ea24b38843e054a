#include "tools/live/sound/sources.h"

#include <algorithm>

#include "tools/host/command_line.h"
#include "tools/live/sound/alsa_capture.h"
#include "tools/live/sound/jack_capture.h"
#include "tools/live/sound/tap_capture.h"

namespace bvm::live {
namespace {

using host::TUsageError;

constexpr char kSourceOption[] = "--source";
constexpr char kFifoFormatOption[] = "--fifo-format";
constexpr char kDefaultFifoFormat[] = "44100:16:2";
constexpr size_t kMaxJackPorts = 2;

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
    const std::string rest = text.substr(colon + 1);
    if (rest.empty()) throw TUsageError(std::string(kSourceOption) + " " + text + " wants " + wanted);
    return rest;
}

}  // namespace

TSourceChoice ParseSource(const std::optional<std::string>& given, const std::optional<std::string>& fifoFormat) {
    const std::string text = given.value_or("monitor");
    const size_t colon = text.find(':');
    const std::string system = text.substr(0, colon);
    if (fifoFormat && !(colon != std::string::npos && system == "fifo"))
        throw TUsageError(std::string(kFifoFormatOption) + " is for " + kSourceOption + " fifo:PATH alone");
    if (text.empty())
        throw TUsageError(std::string(kSourceOption) +
                          " wants monitor, input, jack, alsa:DEVICE, tap, fifo:PATH or the name of a source");
    if (text == "monitor") return TPulseChoice{TPulseTarget::DefaultOutput, {}};
    if (text == "input") return TPulseChoice{TPulseTarget::DefaultInput, {}};
    if (text == "jack") return TJackChoice{};
    if (text == "tap") return TTapChoice{};
    if (colon == std::string::npos) return TPulseChoice{TPulseTarget::Named, text};
    if (system == "pulse") return TPulseChoice{TPulseTarget::Named, Rest(text, colon, "the name of a source")};
    if (system == "tap")
        throw TUsageError(std::string(kSourceOption) + " tap takes no device: it hears every player through the tap");
    if (system == "alsa") return TAlsaChoice{Rest(text, colon, "an ALSA device, as alsa:hw:1,0")};
    if (system == "fifo")
        return TFifoChoice{Rest(text, colon, "the path of a named pipe"),
                           ParsePcmFormat(kFifoFormatOption, fifoFormat.value_or(kDefaultFifoFormat))};
    if (system == "jack") {
        const std::vector<std::string> ports = Split(Rest(text, colon, "one or two ports, as jack:PORT,PORT"), ',');
        if (ports.size() > kMaxJackPorts || std::ranges::any_of(ports, [](const auto& port) { return port.empty(); }))
            throw TUsageError(std::string(kSourceOption) + " " + text + " wants one or two ports, as jack:PORT,PORT");
        return TJackChoice{ports};
    }
    throw TUsageError(std::string(kSourceOption) + " names no sound system '" + system +
                      "': monitor, input, jack, alsa:, tap, fifo:, pulse: or a source's name");
}

std::unique_ptr<TSoundSource> MakeSource(const TSourceChoice& choice) {
    struct TMake {
        std::unique_ptr<TSoundSource> operator()(const TPulseChoice& pulse) const { return PulseCapture(pulse); }
        std::unique_ptr<TSoundSource> operator()(const TJackChoice& jack) const { return JackCapture(jack.Ports); }
        std::unique_ptr<TSoundSource> operator()(const TAlsaChoice& alsa) const { return AlsaCapture(alsa.Device); }
        std::unique_ptr<TSoundSource> operator()(const TTapChoice&) const { return TapCapture(); }
        std::unique_ptr<TSoundSource> operator()(const TFifoChoice& fifo) const {
            return FifoCapture(fifo.Path, fifo.Format);
        }
    };
    return std::visit(TMake{}, choice);
}

}  // namespace bvm::live
