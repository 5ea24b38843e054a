#include "tools/host/frame_peaks.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bvm::host {
namespace {

constexpr float kLargestPeak = std::numeric_limits<float>::max();

// A damaged or hostile file may hold infinities and NaNs; they carry no
// level, and one of them must not hide the real samples of its frame.
float Magnitude(float sample) {
    const float magnitude = std::abs(sample);
    return magnitude <= kLargestPeak ? magnitude : 0.0f;
}

// The gain may carry the largest finite sample past what a float holds.
float WithGain(float peak, double gain) {
    return static_cast<float>(std::min(static_cast<double>(peak) * gain, static_cast<double>(kLargestPeak)));
}

}  // namespace

TFramePeaks::TFramePeaks(int32_t channels, double gainDb) : FChannels(channels) { SetGain(gainDb); }

void TFramePeaks::SetGain(double gainDb) { FGain = std::pow(10.0, gainDb / 20.0); }

void TFramePeaks::Add(const float* interleaved, size_t frames) {
    const size_t channels = static_cast<size_t>(FChannels), right = channels > 1 ? 1 : 0;
    for (size_t i = 0; i < frames * channels; i += channels) {
        FLeft = std::max(FLeft, Magnitude(interleaved[i]));
        FRight = std::max(FRight, Magnitude(interleaved[i + right]));
    }
}

TPeaks TFramePeaks::Take() {
    const TPeaks peaks{WithGain(FLeft, FGain), WithGain(FRight, FGain)};
    FLeft = FRight = 0;
    return peaks;
}

}  // namespace bvm::host
