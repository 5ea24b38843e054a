#pragma once
// Sound captured from a source of the server: what is playing (the monitor of
// the default output), the default input, or any source by its name.

#include <string>

#include "tools/host/sound_hand_over.h"
#include "tools/live/sound_thread.h"

namespace bvm::live {

// The server's names for the default output's monitor and the default input.
inline constexpr char kDefaultMonitor[] = "@DEFAULT_MONITOR@";
inline constexpr char kDefaultInput[] = "@DEFAULT_SOURCE@";
// Captured sound is always stereo: the server spreads a mono source over
// both channels and mixes one of more channels down.
inline constexpr int32_t kCaptureChannels = 2;

// A session that captures `source` until the server fails it or the program
// stops; every sample is heard as it arrives.
TSoundThread::TSession CaptureSession(const std::string& source, host::TSoundHandOver& handOver);

}  // namespace bvm::live
