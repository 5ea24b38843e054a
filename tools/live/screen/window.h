#pragma once
// The meter's window on a desktop, through SDL: X11, or Wayland. The plug-in
// draws into the screen's image: at a scale of 1 the window's own size,
// otherwise the meter's own size, which the window shows scaled. Each frame
// only what changed is scaled into the window's pixels and presented; a
// frame in which nothing changed presents nothing. Escape or Q quits, F
// switches full screen; over a full screen the pointer hides once it has
// rested a while. Switched off (--blank-after), the window shows black
// until it is switched on again: a desktop's own screen saver blanks the
// screen, not the window.

#include <SDL.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/host/scaled_view.h"
#include "tools/live/screen/screen.h"

namespace bvm::live {

// No window can be opened: no display, or SDL cannot use it.
class TWindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char kWindowTitle[] = "Brisvaldomatics";

struct TWindowOptions {
    TSize Size;
    TViewOptions View;
    bool Fullscreen = false;
    bool AlwaysOnTop = false;
};

class TMeterWindow final : public TScreen {
public:
    // Raises TWindowError with SDL's reason.
    explicit TMeterWindow(const TWindowOptions& options);
    ~TMeterWindow() override;
    TMeterWindow(const TMeterWindow&) = delete;
    TMeterWindow& operator=(const TMeterWindow&) = delete;

    bool Prepare() override;
    bool Present() override;
    // Black shows nothing new: it waits for the window to be switched on.
    bool Whole() const override { return FPowered && !FClock && FView && FView->Whole(); }
    TEvent Wait(TClock::time_point until) override;
    std::function<void()> Waker() const override;
    void SetTitle(const std::string& title) override;
    void Power(bool on) override;
    void ShowClock(bool on) override;
    TSize Size() const override;
    std::vector<uint8_t> Picture() const override;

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

    // Takes the window's new size after SDL has said it changed, or tries
    // again for pixels SDL could not give; notes whether the area changed.
    void Refresh();
    // Whether the user asked to quit; handles the rest.
    bool Handle(const SDL_Event& event);
    void ToggleFullscreen();
    // The window's pixels all black, shown.
    void ShowBlack();
    // The panel placed where it goes in the window as it is now.
    void PlacePanel();
    // `r` of the pixels written, converted to the window's format where it differs.
    void Convert(const TRect& r);
    void TrackPointer(bool moved, TClock::time_point now);
    // Where the view writes: the window's own pixels where their format is
    // the plug-in's (32 bits, blue, green, red, unused), else a buffer
    // converted on presenting.
    uint8_t* Pixels();
    int32_t Stride() const;

    TSdl FSdl;
    std::unique_ptr<SDL_Window, TDestroy> FWindow;
    TViewOptions FOptions;
    SDL_Surface* FSurface = nullptr;  // the window's, valid until its size changes; none while SDL gives none
    std::optional<host::TScaledView> FView;
    bool FAreaChanged = false;
    bool FPowered = true;
    std::vector<uint8_t> FConverted;
    std::vector<SDL_Rect> FRects;
    Uint32 FWakeEvent = 0;
    TClock::time_point FPointerMoved;
    bool FPointerShown = true;
};

}  // namespace bvm::live
