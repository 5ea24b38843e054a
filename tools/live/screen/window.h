#pragma once
// The meter's window on the desktop, through SDL. The plug-in draws, as in
// the player, into an image of the program's: at a scale of 1 the window's
// own size, otherwise the meter's own size, which the window shows scaled.
// Each frame only what changed is scaled into the window's pixels and
// presented; a frame in which nothing changed presents nothing.

#include <SDL.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/host_interface.h"
#include "tools/host/command_line.h"
#include "tools/host/drawing_target.h"
#include "tools/host/scaled_view.h"

namespace bvm::live {

// No window can be opened: no display, or SDL cannot use it.
class TWindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char kWindowTitle[] = "Brisvaldomatics";

struct TWindowOptions {
    host::TSize Size;
    host::TScale Scale;
    bool Fullscreen = false;
    bool AlwaysOnTop = false;
};

class TMeterWindow {
public:
    using TClock = std::chrono::steady_clock;

    // Raises TWindowError with SDL's reason.
    explicit TMeterWindow(const TWindowOptions& options);
    ~TMeterWindow();
    TMeterWindow(const TMeterWindow&) = delete;
    TMeterWindow& operator=(const TMeterWindow&) = delete;

    // The area the plug-in draws in.
    host::TSize Area() const { return {FImage->Width(), FImage->Height()}; }
    // Takes the window's new size after SDL has said it changed, or tries
    // again for pixels SDL could not give; true if the area changed.
    bool Refresh();
    // Whether SDL gave the window's pixels.
    bool Shows() const { return FView.has_value(); }
    // Where the plug-in draws the next frame.
    HDC Canvas() { return FImage->Handle(); }
    // Shows what changed since the frame before; false if nothing had.
    // While SDL cannot give the window's pixels it shows nothing.
    bool Present();
    // Whether the next frame shows the whole window: it is new, or was lost.
    bool Whole() const { return FView && FView->Whole(); }
    // The window's pixels were lost (uncovered, mapped again): shown whole.
    void Expose();
    void SetTitle(const std::string& title);
    // Ends a wait for the window's events from any thread, as an event does.
    std::function<void()> Waker() const;
    void ToggleFullscreen();
    // Over a full screen the pointer hides once it has rested a while, and
    // shows again as soon as it moves.
    void TrackPointer(bool moved, TClock::time_point now);
    // The picture shown last: blue, green, red and an opaque alpha, top row
    // first, the window's size.
    std::vector<uint8_t> Picture() const;
    host::TSize Size() const;

private:
    struct TSdl {
        TSdl();
        ~TSdl();
        TSdl(const TSdl&) = delete;
        TSdl& operator=(const TSdl&) = delete;
    };
    struct TDestroy {
        void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
    };

    // Where the view writes: the window's own pixels where their format is
    // the plug-in's (32 bits, blue, green, red, unused), else a buffer
    // converted on presenting.
    uint8_t* Pixels();
    int32_t Stride() const;

    TSdl FSdl;
    std::unique_ptr<SDL_Window, TDestroy> FWindow;
    host::TScale FScale;
    // Always one once the window is open: a new size's is made before the
    // one it replaces goes.
    std::unique_ptr<host::TDrawingTarget> FImage;
    SDL_Surface* FSurface = nullptr;  // the window's, valid until its size changes; none while SDL gives none
    std::optional<host::TScaledView> FView;
    std::vector<uint8_t> FConverted;
    std::vector<SDL_Rect> FRects;
    Uint32 FWakeEvent = 0;
    TClock::time_point FPointerMoved;
    bool FPointerShown = true;
};

}  // namespace bvm::live
