#include "tools/host/frame_peaks.h"

#include <algorithm>
#include <cmath>

namespace bvm::host {

TFramePeaks::TFramePeaks(int32_t channels, double gainDb) : FChannels(channels) { SetGain(gainDb); }

void TFramePeaks::SetGain(double gainDb) { FGain = std::pow(10.0, gainDb / 20.0); }

void TFramePeaks::Add(const float* interleaved, size_t frames) {
    const size_t channels = static_cast<size_t>(FChannels), right = channels > 1 ? 1 : 0;
    for (size_t i = 0; i < frames * channels; i += channels) {
        FLeft = std::max(FLeft, std::abs(interleaved[i]));
        FRight = std::max(FRight, std::abs(interleaved[i + right]));
    }
}

TPeaks TFramePeaks::Take() {
    const TPeaks peaks{static_cast<float>(FLeft * FGain), static_cast<float>(FRight * FGain)};
    FLeft = FRight = 0;
    return peaks;
}

}  // namespace bvm::host
