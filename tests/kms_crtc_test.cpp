// Which display controller (CRTC) the meter takes for its connector on a
// display without a desktop: never one that drives another screen, whose
// state the way out would then put on the meter's connector. Cards whose
// encoders reach several CRTCs (most real ones) cannot be emulated: each
// virtual card's encoder reaches its own CRTC alone.
#include <gtest/gtest.h>

#include "tools/live/screen/kms_output.h"

namespace bvm::live {
namespace {

struct TCrtcCase {
    const char* Name;
    TCrtcs Crtcs;
    uint32_t Chosen;
};

TEST(KmsCrtc, TheConnectorsOwnElseTheFirstFreeOneItReaches) {
    const TCrtcCase cases[] = {
        {"the one it is on, though others reach it", {41, {40, 41, 42}, {0b111}, {40}}, 41},
        {"the first it reaches", {0, {40, 41, 42}, {0b111}, {}}, 40},
        {"not one that drives another screen", {0, {40, 41, 42}, {0b111}, {40}}, 41},
        {"none driving others, past those it cannot reach", {0, {40, 41, 42}, {0b101}, {40}}, 42},
        {"a second encoder's, where the first reaches busy ones alone",
         {0, {40, 41, 42}, {0b001, 0b110}, {40, 41}},
         42},
        {"none, where all it reaches drive other screens", {0, {40, 41}, {0b011}, {40, 41}}, 0},
        {"none, without an encoder", {0, {40}, {}, {}}, 0},
    };
    for (const TCrtcCase& c : cases) EXPECT_EQ(ChooseCrtc(c.Crtcs), c.Chosen) << c.Name;
}

}  // namespace
}  // namespace bvm::live
