#pragma once
// A Wayland compositor of the test's own: Weston, with every window filling
// its screen (its kiosk shell), listening in a runtime folder of its own. Its
// screen is a window on an X server of the test's own (Weston's X11
// backend), where the test reads it. Weston's headless backend has no seat
// (no keyboard, no pointer), and SDL 2.26's Wayland driver crashes without
// one.

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/meter_image.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_display.h"

namespace bvm::test {

class TWaylandDisplay {
public:
    // A screen of width x height; raises std::runtime_error if it does not come up.
    TWaylandDisplay(int32_t width, int32_t height);
    ~TWaylandDisplay();
    TWaylandDisplay(const TWaylandDisplay&) = delete;
    TWaylandDisplay& operator=(const TWaylandDisplay&) = delete;

    // For WAYLAND_DISPLAY: the path of its socket, which a client reaches
    // whatever its own XDG_RUNTIME_DIR.
    std::string Name() const;
    // What the compositor shows; empty while it cannot be read.
    TImage Screen();

private:
    TTempFolder FFolder{"wayland-display"};
    TXDisplay FX;
    std::optional<TProcess> FCompositor;
    Window FScreen = 0;
};

}  // namespace bvm::test
