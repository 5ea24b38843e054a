#pragma once
// Raw PCM read from a named pipe, as MPD's fifo output writes it: heard as
// it arrives, each block over its own duration. The writer closing the pipe
// (MPD stopped, restarted, between songs) is not the end: the program opens
// the pipe again and waits for the next writer. It never makes or removes
// the pipe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/live/sound/sound_source.h"

namespace bvm::live {

// The samples in the pipe, in MPD's notation RATE:BITS:CHANNELS, BITS being
// 16, 24 (in 32-bit words), 32 or f (float), in the machine's byte order.
struct TPcmFormat {
    enum class TSample { Int16, Int24, Int32, Float };
    int32_t Rate = 44100;
    TSample Sample = TSample::Int16;
    int32_t Channels = 2;

    size_t SampleBytes() const { return Sample == TSample::Int16 ? 2 : 4; }
    size_t FrameBytes() const { return SampleBytes() * static_cast<size_t>(Channels); }
};

// Raises host::TUsageError naming `option` and what it wants.
TPcmFormat ParsePcmFormat(const std::string& option, const std::string& text);

std::unique_ptr<TSoundSource> FifoCapture(const std::string& path, const TPcmFormat& format);

}  // namespace bvm::live
