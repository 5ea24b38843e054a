#pragma once
// A sound file played through the server, its samples handed over to be
// metered as they are heard.

#include <string>

#include "tools/host/audio_reader.h"
#include "tools/host/sound_hand_over.h"
#include "tools/live/sound_thread.h"

namespace bvm::live {

// A session that plays `reader` from where it stands to its end on the
// default output, then ends the sound. After a lost server the next session
// goes on from there. `name` names the stream in the server's lists.
TSoundThread::TSession PlaybackSession(host::TAudioReader& reader, const std::string& name, host::TSoundHandOver& handOver);

}  // namespace bvm::live
