#pragma once
// What the tests compare the programs' pictures with: the plug-in's own
// frame for known peaks, as the player would show it, and as every host
// scales, lays out and turns it.

#include "tests/support/meter_image.h"
#include "tools/host/scaled_view.h"

namespace bvm::test {

// Full scale halved and quartered: -6 and -12 dBFS, segments 20 and 14.
inline constexpr float kHalf = 0.5f;
inline constexpr float kQuarter = 0.25f;
inline constexpr double kHalfDb = -6.020599913279624;
inline constexpr double kQuarterDb = -12.041199826559248;

// The plug-in's own picture after `frames` frames of these peaks.
TImage PluginFrame(int32_t width, int32_t height, float left, float right, int frames = 60);
// The same at the meter's own size.
TImage PluginFrame(float left, float right);
// What a window or screen of `window` pixels shows of the meter at `scale`,
// laid out and turned so, as every host scales it; at a scale of 1 the
// plug-in's frame for that area.
TImage ShownFrame(TSize window, host::TScale scale, float left, float right,
                  host::TLayout layout = host::TLayout::Stacked,
                  host::TRotation rotation = host::TRotation::Upright);

}  // namespace bvm::test
