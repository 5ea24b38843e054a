#pragma once
// The frame clock: frame k is due k / fps seconds after the start, counted
// on the steady clock, so that no rounding drifts and neither the display's
// refresh nor the arrival of sound moves it. A frame drawn late keeps the
// beat; one later than a whole frame skips to the next due time.

#include <chrono>
#include <cstdint>

namespace bvm::host {

class TFrameSchedule {
public:
    using TClock = std::chrono::steady_clock;

    TFrameSchedule(int32_t fps, TClock::time_point start) : FFps(fps), FStart(start) {}

    TClock::time_point Next() const { return Due(FFrame); }
    // The number of the frame due at Next(), counted from 0 at the start.
    int64_t Frame() const { return FFrame; }
    // After the frame due at Next() has been drawn at `now`.
    void Advance(TClock::time_point now) {
        ++FFrame;
        if (Due(FFrame) <= now) FFrame = FramesBefore(now - FStart) + 1;
    }

private:
    static constexpr int64_t kNanoseconds = 1'000'000'000;

    // floor(frame * 1e9 / fps) and floor(elapsed * fps / 1e9), counted in
    // whole seconds and the rest, so that no product overflows however long
    // the program runs.
    TClock::time_point Due(int64_t frame) const {
        return FStart + std::chrono::seconds(frame / FFps) + std::chrono::nanoseconds(frame % FFps * kNanoseconds / FFps);
    }
    int64_t FramesBefore(TClock::duration elapsed) const {
        const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
        return nanoseconds / kNanoseconds * FFps + nanoseconds % kNanoseconds * FFps / kNanoseconds;
    }

    int64_t FFps;
    TClock::time_point FStart;
    int64_t FFrame = 0;
};

}  // namespace bvm::host
