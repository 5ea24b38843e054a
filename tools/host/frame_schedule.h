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
    // After the frame due at Next() has been drawn at `now`.
    void Advance(TClock::time_point now) {
        ++FFrame;
        if (Due(FFrame) <= now)
            FFrame = std::chrono::duration_cast<std::chrono::nanoseconds>(now - FStart).count() * FFps / kNanoseconds + 1;
    }

private:
    static constexpr int64_t kNanoseconds = 1'000'000'000;
    TClock::time_point Due(int64_t frame) const { return FStart + std::chrono::nanoseconds(frame * kNanoseconds / FFps); }

    int64_t FFps;
    TClock::time_point FStart;
    int64_t FFrame = 0;
};

}  // namespace bvm::host
