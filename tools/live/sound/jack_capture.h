#pragma once
// Sound captured from a JACK server (jackd, or PipeWire's JACK service) as
// a client "brisvaldomatics" with the input ports "left" and "right". By
// default it meters what goes to the speakers: whatever feeds the first two
// physical playback ports, followed as players come and go. Or it meters the
// ports named: two, or one on both faces; an input port named, such as a
// speaker's, by whatever feeds it, followed the same way. It follows the
// server to a new rate.

#include <memory>
#include <string>
#include <vector>

#include "tools/live/sound/sound_source.h"

namespace bvm::live {

inline constexpr char kJackClientName[] = "brisvaldomatics";

// `ports` named by the user (one or two); none: what plays to the speakers.
std::unique_ptr<TSoundSource> JackCapture(const std::vector<std::string>& ports);

// The server's ports of sound, those that --source jack meters marked.
// Raises TSoundTrouble.
std::vector<TListedSource> ListJackPorts();

}  // namespace bvm::live
