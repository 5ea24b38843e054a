#include "tools/host/meter_counters.h"

#include <stdexcept>

namespace bvm::host {
namespace {

// The bar's counters go round every four frames, the peak-hold display's
// every two, so that every beat is reached within a few frames.
constexpr size_t kLongestPriming = 8;
// A level that lifts the peak-hold level of a meter just initialised, and
// so holds its decay counter for one frame, without lighting anything: the
// bar does not rise on a meter's first frame, and the peak-hold display
// shows nothing below its own segments.
constexpr float kHoldingPeak = 0.5f;

bool AtRest(const TStereoMeter& meter) {
    return meter.VUL == 0 && meter.VUR == 0 && meter.PL <= kBarTopSegment && meter.PR <= kBarTopSegment;
}

// `frames` frames, the first of them lifting the faces `holding` names (bit
// 0 the left, bit 1 the right), the rest silent.
std::vector<TPeaks> Candidate(size_t frames, int holding) {
    std::vector<TPeaks> peaks(frames, TPeaks{0, 0});
    if (frames > 0) peaks[0] = {holding & 1 ? kHoldingPeak : 0, holding & 2 ? kHoldingPeak : 0};
    return peaks;
}

}  // namespace

TMeterCounters Counters(const TStereoMeter& meter) {
    return {meter.TUL, meter.TDL, {meter.TPDL, meter.TPDR}};
}

std::vector<TPeaks> PrimingFrames(const TMeterCounters& counters) {
    // Tried on the model itself, shortest first.
    for (size_t frames = 0; frames <= kLongestPriming; ++frames) {
        for (int holding = 0; holding < 4; ++holding) {
            const std::vector<TPeaks> peaks = Candidate(frames, holding);
            TStereoMeter meter;
            for (const TPeaks& p : peaks) meter.Step(p.Left, p.Right);
            if (Counters(meter) == counters && AtRest(meter)) return peaks;
        }
    }
    throw std::invalid_argument("no meter stepped from its start has these counters");
}

}  // namespace bvm::host
