#pragma once
// The peaks every host hands the meter with a frame: for each channel the
// largest absolute sample since the previous frame, times the gain. A mono
// source shows on both faces. With nothing added between two frames the
// peaks are 0, so that the meter falls on the frame clock alone. A sample
// that is not a finite number is no sound, and a peak is always finite.

#include <cstddef>
#include <cstdint>

namespace bvm::host {

struct TPeaks {
    float Left;
    float Right;
};

class TFramePeaks {
public:
    // `channels` is 1 or 2: the samples come interleaved; `gainDb` is added
    // to every peak before the meter sees it.
    TFramePeaks(int32_t channels, double gainDb);

    void SetGain(double gainDb);
    // Samples of the current frame's span; `frames` samples of every channel.
    void Add(const float* interleaved, size_t frames);
    // The current frame's peaks; the next frame's span starts empty.
    TPeaks Take();

private:
    int32_t FChannels;
    double FGain = 1;
    float FLeft = 0;
    float FRight = 0;
};

}  // namespace bvm::host
