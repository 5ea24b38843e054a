#pragma once
// Sound captured from an ALSA device directly, for machines without a sound
// server (a hi-fi box's line input): in whatever rate, format and channels
// the device offers, converted by libasound's plug layer. Heard as it
// arrives, each period over its own duration.

#include <memory>
#include <string>
#include <vector>

#include "tools/live/sound/sound_source.h"

namespace bvm::live {

// `device` as ALSA names it: hw:1,0, default, a name of the configuration.
std::unique_ptr<TSoundSource> AlsaCapture(const std::string& device);

// The capture devices ALSA's configuration and its cards name, as
// `arecord -L` lists them. Raises TSoundTrouble.
std::vector<TListedSource> ListAlsaCaptureDevices();

}  // namespace bvm::live
