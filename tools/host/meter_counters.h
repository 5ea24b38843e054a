#pragma once
// Where a meter is in its beat. The bar rises on three frames of four and
// falls on every second frame, whatever the sound; the peak-hold display
// falls on every second frame in which it does not rise, so that its beat
// follows its level as well as the sound: two meters whose peak-hold levels
// differ rise on different frames and fall out of step for good. No picture
// shows the counters, so two meters fed the same peaks draw the same frames
// only once their counters and levels agree. A meter that joins another
// late (the web page showing a box's meter) starts just initialised and is
// brought to the other's state by frames of its own, drawn before it shows
// anything.

#include <cstdint>
#include <vector>

#include "meter/meter_model.h"
#include "tools/host/frame_peaks.h"

namespace bvm::host {

struct TMeterCounters {
    int32_t Attack = 0;         // the bar's attack counter, the same on both faces
    int32_t Decay = 0;          // the bar's decay counter, the same on both faces
    int32_t PeakDecay[2] = {};  // each face's peak-hold decay counter, left then right
    int32_t Bar[2] = {};        // each face's bar level
    int32_t PeakHold[2] = {};   // each face's peak-hold level
    friend bool operator==(const TMeterCounters&, const TMeterCounters&) = default;
};

TMeterCounters Counters(const TStereoMeter& meter);

// The peaks of the fewest frames that bring a meter just initialised to
// `counters`. Raises std::invalid_argument for counters that no meter
// stepped from its start can have.
std::vector<TPeaks> PrimingFrames(const TMeterCounters& counters);

}  // namespace bvm::host
