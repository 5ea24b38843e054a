#pragma once
// The live meter: the plug-in drawing into its window on the frame clock,
// with the peaks of the sound heard since the last frame.

#include "tools/host/stop_signals.h"
#include "tools/live/options.h"

namespace bvm::live {

using host::TStopSignal;

// Runs until the window is closed, Escape or Q is pressed, `stop` is set,
// the duration has passed or a file played has ended. Raises TWindowError
// without a display, std::runtime_error for a plug-in that cannot be loaded,
// a file that cannot be read or played (no sound server) or a snapshot that
// cannot be written.
void RunLiveMeter(const TOptions& options, const TStopSignal& stop);

}  // namespace bvm::live
