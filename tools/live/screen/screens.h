#pragma once
// The screens the live meter shows on, as its command line names them
// (--display, --connector, --mode), and the screen that shows on each: a
// window where a desktop session is there, the display itself otherwise,
// or nothing at all on a box that serves its meter to browsers alone.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/live/screen/kms_choice.h"
#include "tools/live/screen/screen.h"
#include "tools/live/screen/window.h"

namespace bvm::live {

enum class TDisplayKind { Window, Kms, None };

struct TDisplayChoice {
    TDisplayKind Kind = TDisplayKind::Window;
    TKmsChoice Kms;
};

// What --display names (auto when not given: a window where a desktop
// session is there, that is WAYLAND_DISPLAY or DISPLAY is set, or SDL is
// asked for a driver of its own by SDL_VIDEODRIVER; the display itself
// otherwise), with --connector's and --mode's values, which are for the
// display alone. Raises host::TUsageError naming the option.
TDisplayChoice ParseDisplay(const std::optional<std::string>& display, const std::optional<std::string>& connector,
                            const std::optional<std::string>& mode);

// The screen of `choice`; `say` tells the user what a display without a
// desktop shows on or waits for. Raises TWindowError, TDisplayError or,
// for none, std::system_error.
std::unique_ptr<TScreen> MakeScreen(const TDisplayChoice& choice, const TWindowOptions& window,
                                    const std::function<void(const std::string&)>& say);

}  // namespace bvm::live
