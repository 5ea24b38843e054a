#pragma once
// Whatever plays, without being told where: a player through the ALSA tap
// first, as on a hi-fi box; else what the desktop sound server's default
// output plays (its monitor), where a server answers; else nothing, until
// one of them is there. It follows: a tapped player that starts takes over
// from the desktop, and once the tap has stood still a while the desktop's
// sound is metered again. Each is the source of its own, run in turn.

#include <memory>
#include <string>

#include "tools/live/sound/sound_source.h"

namespace bvm::live {

std::unique_ptr<TSoundSource> AutoCapture();

// What --list-sources says of it: each link of the chain, there or not and
// why, and the one it would meter now.
std::string AutoChain();

}  // namespace bvm::live
