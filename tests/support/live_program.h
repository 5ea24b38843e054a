#pragma once
// brisvaldomatics-live as its tests run it, and what they compare it with:
// the plug-in's own frame for known peaks, as the player would show it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/plugin_frame.h"
#include "tests/support/process.h"
#include "tests/support/x_display.h"

namespace bvm::test {

// How long after it is heard a sound may show: a frame at 30 frames a
// second, and what a busy machine or a sanitizer adds to the meter's drawing
// and to the test's own look at the window (68 ms seen under ThreadSanitizer
// beside other work). A meter that waits out the output's own latency, or
// one that shows what it is handed as it comes, is half a second or more
// off.
inline constexpr double kMostShownLate = 0.2;

// When the window's pixel at (x, y) first shows bright, as a lit segment's
// centre, watched every millisecond; none if it did not within the time.
std::optional<std::chrono::steady_clock::time_point> WhenBright(TXDisplay& display, Window window, int32_t x, int32_t y,
                                                                std::chrono::milliseconds timeout);

// Waits until `done` holds; false if it never did within the time.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The program with these arguments and these changes to the environment: on
// SDL's offscreen driver, or in a window on `display`. Its output goes to
// `folder`. A `runner` (such as setpriv as another user) starts it, if given.
TProcess StartLive(std::vector<std::string> arguments, const TEnvironment& changes, const TXDisplay* display,
                   const std::filesystem::path& folder, const std::vector<std::string>& runner = {});

}  // namespace bvm::test
