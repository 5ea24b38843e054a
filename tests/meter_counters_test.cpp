// A meter brought into another's beat: the priming frames give a meter just
// initialised the very state of one that has metered a while, so that the
// same peaks draw the same frames from then on.
#include "tools/host/meter_counters.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "meter/meter_model.h"

namespace bvm::host {
namespace {

// Levels that move as music does: rising, held loud on the peak-hold
// display, quiet after loud (the peak-hold level held above the sound),
// quiet after silence, and silence.
std::vector<TPeaks> Programme() {
    const float kLevels[][2] = {{0.5f, 0.25f}, {4.0f, 2.0f}, {5.0f, 1.0f}, {0.3f, 0.6f},  {0, 0},
                                {0.1f, 0.05f}, {2.5f, 0},    {0, 3.0f},    {0.02f, 0.9f}, {0, 0}};
    const int kFrames[] = {7, 20, 9, 13, 70, 5, 11, 6, 30, 12};
    std::vector<TPeaks> peaks;
    for (size_t part = 0; part < std::size(kFrames); ++part)
        for (int i = 0; i < kFrames[part]; ++i) peaks.push_back({kLevels[part][0], kLevels[part][1]});
    return peaks;
}

TStereoMeter Primed(const TMeterCounters& counters) {
    TStereoMeter meter;
    for (const TPeaks& p : PrimingFrames(counters)) meter.Step(p.Left, p.Right);
    return meter;
}

bool SameState(const TStereoMeter& a, const TStereoMeter& b) {
    return a.VUL == b.VUL && a.VUR == b.VUR && a.PL == b.PL && a.PR == b.PR && a.TUL == b.TUL && a.TUR == b.TUR &&
           a.TDL == b.TDL && a.TDR == b.TDR && a.TPDL == b.TPDL && a.TPDR == b.TPDR;
}

// Joined at any frame of the programme, the new meter is the old one's
// equal: the same peaks step both alike from then on.
TEST(PrimingFrames, BringAMeterJustInitialisedToAnotherAtAnyFrame) {
    TStereoMeter meter;
    for (const TPeaks& peaks : Programme()) {
        ASSERT_TRUE(SameState(Primed(Counters(meter)), meter))
            << "joined at bar " << meter.VUL << "/" << meter.VUR << ", peak-hold " << meter.PL << "/" << meter.PR;
        meter.Step(peaks.Left, peaks.Right);
    }
}

TEST(PrimingFrames, RefuseAStateNoMeterHas) {
    // Counters beyond their rounds, levels beyond the segments.
    EXPECT_THROW(PrimingFrames({4, 0, {0, 0}, {0, 0}, {0, 0}}), std::invalid_argument);
    EXPECT_THROW(PrimingFrames({0, 2, {0, 0}, {0, 0}, {0, 0}}), std::invalid_argument);
    EXPECT_THROW(PrimingFrames({0, 0, {0, 0}, {28, 0}, {30, 30}}), std::invalid_argument);
    EXPECT_THROW(PrimingFrames({0, 0, {0, 0}, {0, 0}, {41, 0}}), std::invalid_argument);
    // A bar above the peak-hold level, which rises first with any sound.
    EXPECT_THROW(PrimingFrames({0, 0, {0, 0}, {20, 0}, {10, 0}}), std::invalid_argument);
}

}  // namespace
}  // namespace bvm::host
