#pragma once
// What players play through the ALSA tap (the PCM brisvaldomatics, which
// they play to in place of the device itself): every ring a tap has open,
// looked at each fragment, those of one rate summed, as dmix sums them on
// their way to the device. Heard as it is read; a player that starts later
// is found within half a second. The meter only reads the rings: whatever
// becomes of it, the players play on.

#include <memory>

#include "tools/live/sound/sound_source.h"

namespace bvm::live {

std::unique_ptr<TSoundSource> TapCapture();

}  // namespace bvm::live
