#pragma once
// brisvaldomatics-live as its tests run it, and what they compare it with:
// the plug-in's own frame for known peaks, as the player would show it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/meter_image.h"
#include "tests/support/process.h"
#include "tests/support/x_display.h"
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

// When the window's pixel at (x, y) first shows bright, as a lit segment's
// centre, watched every millisecond; none if it did not within the time.
std::optional<std::chrono::steady_clock::time_point> WhenBright(TXDisplay& display, Window window, int32_t x,
                                                                int32_t y, std::chrono::milliseconds timeout);

// Waits until `done` holds; false if it never did within the time.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The program with these arguments and these changes to the environment: on
// SDL's offscreen driver, or in a window on `display`. Its output goes to `folder`.
TProcess StartLive(std::vector<std::string> arguments, const TEnvironment& changes, const TXDisplay* display,
                   const std::filesystem::path& folder);

}  // namespace bvm::test
