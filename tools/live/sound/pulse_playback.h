#pragma once
// A sound file played through the PulseAudio protocol, its samples handed
// over to be metered as they are heard.

#include <memory>
#include <string>

#include "tools/host/audio_reader.h"
#include "tools/live/sound/sound_source.h"

namespace bvm::live {

// Plays `reader` from where it stands to its end on the default output,
// then ends the sound; after a lost server the next run goes on from there.
// A file whose rate the server cannot take is played converted to the
// server's own rate, and its own samples are metered. `name` names the
// stream in the server's lists. Raises TSoundFailure when no server answers
// now: waiting for one to come would leave the user waiting in silence,
// not knowing that a file needs one.
std::unique_ptr<TSoundSource> PulsePlayback(host::TAudioReader& reader, const std::string& name);

}  // namespace bvm::live
