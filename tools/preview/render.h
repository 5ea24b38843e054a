#pragma once
// One render: audio in, the meter drawn frame by frame, a snapshot and a video out.

#include "tools/preview/options.h"
#include "tools/preview/stop.h"

namespace bvm::preview {

// Raises TUsageError for a snapshot time past the end of the audio,
// TInterrupted once `stop` is set, std::runtime_error for anything else that
// fails. Results appear only when complete.
void Render(const TOptions& options, const TStopSignal& stop);

}  // namespace bvm::preview
