#pragma once
// The sound systems the live meter hears from, as its command line names
// them (--source), and the source that hears each.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/live/sound/fifo_capture.h"
#include "tools/live/sound/pulse_capture.h"
#include "tools/live/sound/sound_source.h"

namespace bvm::live {

struct TJackChoice {
    std::vector<std::string> Ports;  // none: what plays to the speakers
};
struct TAlsaChoice {
    std::string Device;
};
struct TFifoChoice {
    std::string Path;
    TPcmFormat Format;
};
struct TTapChoice {};
struct TAutoChoice {};
using TSourceChoice = std::variant<TAutoChoice, TPulseChoice, TJackChoice, TAlsaChoice, TFifoChoice, TTapChoice>;

// What --source names, if given: auto (the default), monitor, input, jack,
// jack:PORT[,PORT], alsa:DEVICE, tap, fifo:PATH, pulse:NAME or the name or
// description of a PulseAudio source or output; `fifoFormat` is
// --fifo-format's value, for a pipe alone. Raises host::TUsageError naming
// the option, also for a path, which names no source.
TSourceChoice ParseSource(const std::optional<std::string>& given, const std::optional<std::string>& fifoFormat);

std::unique_ptr<TSoundSource> MakeSource(const TSourceChoice& choice);

// What --list-sources prints: every kind of source, how --source names it,
// and what each sound system that is there offers, or why it is not there.
std::string SourceList();

}  // namespace bvm::live
