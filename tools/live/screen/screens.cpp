/*
 * Turns the live meter's display options into a display choice, and that choice into the screen
 * that shows the meter. ParseDisplay settles --display first; "auto" becomes a window when a
 * desktop session variable is set, and the display itself otherwise. It then accepts --connector
 * and --mode only for that display and parses the mode. MakeScreen builds a TKmsScreen, a
 * TNoScreen or, for any other kind, a TMeterWindow from the choice. Each bad value raises
 * TUsageError naming its option.
 */
#include "tools/live/screen/screens.h"

#include <cstdlib>

#include "tools/host/command_line.h"
#include "tools/live/screen/kms_screen.h"
#include "tools/live/screen/no_screen.h"

namespace bvm::live {
namespace {

using host::TUsageError;

constexpr char kDisplayOption[] = "--display";
constexpr char kConnectorOption[] = "--connector";
constexpr char kModeOption[] = "--mode";
constexpr int32_t kMaxRefresh = 1000;
// Where a desktop session says it is, or SDL is told which driver to use.
constexpr const char* kSessionVariables[] = {"WAYLAND_DISPLAY", "DISPLAY", "SDL_VIDEODRIVER"};

// A variable that is set but empty counts as unset.
bool DesktopSession() {
    for (const char* name : kSessionVariables)
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

// The text before '@' is the size and the text after it is the refresh, from 1 to kMaxRefresh. For
// example, "1920x1080@60" gives 1920, 1080 and 60, while "1280x400" has no '@', so substr(0, npos)
// takes the whole text and no refresh is set.
TModeWish ParseMode(const std::string& text) {
    const std::string wanted = std::string(kModeOption) +
                               " wants WIDTHxHEIGHT or WIDTHxHEIGHT@HZ, as 1280x400 or "
                               "1920x1080@60, not '" +
                               text + "'";
    const size_t at = text.find('@');
    TModeWish mode;
    // Any error from either part is replaced by one message that quotes the whole text.
    try {
        const host::TSize size = host::ParseSize(kModeOption, text.substr(0, at));
        mode.Width = size.Width;
        mode.Height = size.Height;
        if (at != std::string::npos)
            mode.Refresh = host::ParseInteger(kModeOption, text.substr(at + 1), 1, kMaxRefresh);
    } catch (const TUsageError&) {
        throw TUsageError(wanted);
    }
    return mode;
}

}  // namespace

TDisplayChoice ParseDisplay(const std::optional<std::string>& display, const std::optional<std::string>& connector,
                            const std::optional<std::string>& mode) {
    const std::string text = display.value_or("auto");
    TDisplayChoice choice;
    if (text == "auto")
        choice.Kind = DesktopSession() ? TDisplayKind::Window : TDisplayKind::Kms;
    else if (text == "window")
        choice.Kind = TDisplayKind::Window;
    else if (text == "none")
        choice.Kind = TDisplayKind::None;
    else if (text == "kms" || text.starts_with("kms:")) {
        choice.Kind = TDisplayKind::Kms;
        // For example, "kms:/dev/dri/card1" gives the device "/dev/dri/card1", and plain "kms"
        // gives an empty device. "kms:" also gives an empty device here, which is why it is
        // refused just below.
        choice.Kms.Device = text.size() > 4 ? text.substr(4) : "";
    } else {
        throw TUsageError(std::string(kDisplayOption) + " wants auto, window, kms, kms:DEVICE or none, not '" + text +
                          "'");
    }
    // This check comes after the kind is chosen because "kms:" passes the starts_with test above.
    if (text == "kms:") throw TUsageError(std::string(kDisplayOption) + " kms: wants a device, as kms:/dev/dri/card1");
    // When both options are given, the message names --connector.
    if (choice.Kind != TDisplayKind::Kms && (connector || mode))
        throw TUsageError(std::string(connector ? kConnectorOption : kModeOption) +
                          " is for the display without a desktop (--display kms); here the meter " +
                          (choice.Kind == TDisplayKind::Window ? "opens a window" : "shows on no display"));
    if (connector) {
        if (connector->empty())
            throw TUsageError(std::string(kConnectorOption) + " wants a connector's name, as HDMI-A-1");
        choice.Kms.Connector = *connector;
    }
    if (mode) choice.Kms.Mode = ParseMode(*mode);
    return choice;
}

std::unique_ptr<TScreen> MakeScreen(const TDisplayChoice& choice, const TWindowOptions& window,
                                    const std::function<void(const std::string&)>& say) {
    if (choice.Kind == TDisplayKind::Kms) return std::make_unique<TKmsScreen>(choice.Kms, window.View, say);
    if (choice.Kind == TDisplayKind::None) return std::make_unique<TNoScreen>();
    return std::make_unique<TMeterWindow>(window);
}

}  // namespace bvm::live
