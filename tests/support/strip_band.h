#pragma once
// The strip's band read back from a screen the meter is turned on, for the
// tests to compare it with what the display's renderer draws.

#include <cstdint>
#include <ctime>

#include "artwork/geometry.h"
#include "tools/host/scaled_view.h"
#include "tools/live/strip/vfd.h"

namespace bvm::test {

// The part `where` of the upright meter, as a screen of `target` pixels
// (blue, green, red, alpha, top row first) turned by `rotation` shows it,
// turned upright again.
live::TVfdImage UprightBand(const uint8_t* screen, TSize target, host::TRotation rotation, const TRect& where);

// Whether two pictures show the same colours; alpha aside, which a screen
// need not keep.
bool SameColours(const live::TVfdImage& a, const live::TVfdImage& b);

// The clock as the display draws it over a whole screen of `size` at
// `time`, in the time zone the test's TZ names.
live::TVfdImage ClockPicture(TSize size, std::time_t time);

}  // namespace bvm::test
