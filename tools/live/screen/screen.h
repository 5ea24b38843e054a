#pragma once
// Where the live meter shows its frames: a window on a desktop, or the
// display itself on a machine without one. The plug-in draws, as in the
// player, into an image of the screen's (`TPluginImage`); each frame the
// screen shows what changed, scaled, laid out and turned as asked, and only
// that. The frame loop is the same whatever the screen; only where the
// pixels go, and what events come, differ.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/host_interface.h"
#include "tools/host/drawing_target.h"
#include "tools/host/scaled_view.h"
#include "tools/live/screen/panel.h"
#include "tools/live/strip/strip_room.h"

namespace bvm::live {

// How the meter is shown on any screen, as the command line asks.
struct TViewOptions {
    host::TScale Scale = host::TScale::Fit();
    std::optional<host::TLayout> Layout;      // none: whichever shows the faces larger
    std::optional<host::TRotation> Rotation;  // none: as the panel says it is mounted, else upright
    TInfo Info = TInfo::Auto;                 // the strip of what is playing
};

// Where the meter and the strip go on a physical target of `target`
// pixels turned by `rotation`, laid out as asked or as fits best.
TRoom RoomFor(TSize target, const TViewOptions& options, host::TRotation rotation);

// A view of frames of `area` pixels on a physical target of `target`
// pixels, turned by `rotation`, laid out as asked or as fits best.
host::TScaledView MakeView(TSize area, TSize target, const TViewOptions& options, host::TRotation rotation,
                           host::TPixelOrder order = host::TPixelOrder::Bgra);

// The area the plug-in draws in on a physical target of `target` pixels
// turned by `rotation`: the meter's own size, or at a scale of 1 the
// target turned upright, as the player gives its area.
TSize AreaFor(TSize target, host::TScale scale, host::TRotation rotation);

// The image the plug-in draws its frames into.
class TPluginImage {
public:
    explicit TPluginImage(TSize area) : FImage(std::make_unique<host::TDrawingTarget>(area.Width, area.Height)) {}

    TSize Area() const { return {FImage->Width(), FImage->Height()}; }
    HDC Canvas() const { return FImage->Handle(); }
    const uint8_t* Pixels() const { return FImage->Pixels(); }
    int32_t Stride() const { return FImage->Stride(); }
    // An image of another area, made before the old one goes: without
    // memory for it (std::bad_alloc) the plug-in draws on into the old one,
    // at the area it knows. True if the area changed.
    bool Resize(TSize area);

private:
    std::unique_ptr<host::TDrawingTarget> FImage;
};

class TScreen {
public:
    using TClock = std::chrono::steady_clock;
    enum class TEvent { None, Quit };

    virtual ~TScreen() = default;

    // Before each frame: takes what changed since (a new size of the
    // window, a display plugged in), or tries again for what could not be
    // had; true if the area the plug-in draws in changed.
    virtual bool Prepare() = 0;
    const TPluginImage& Image() const { return FImage; }
    HDC Canvas() const { return FImage.Canvas(); }
    // Shows what the frame drawn into the image changed; false if it changed
    // nothing shown.
    virtual bool Present() = 0;
    // Whether the next frame is shown whole: the screen is new, or lost
    // what it showed.
    virtual bool Whole() const = 0;
    // Waits for the screen's events until `until`, a waker's call or a
    // signal, and handles them; Quit when the user asked to quit.
    virtual TEvent Wait(TClock::time_point until) = 0;
    // Ends a Wait from any thread.
    virtual std::function<void()> Waker() const = 0;
    // What is metered, or why nothing is, in the few words a title shows.
    virtual void SetTitle(const std::string& title) = 0;
    // Switches the display off while the music rests, and on again.
    virtual void Power(bool on) = 0;
    // The picture shown last, blue, green, red and an opaque alpha, top row
    // first, of the screen's size.
    virtual TSize Size() const = 0;
    virtual std::vector<uint8_t> Picture() const = 0;

    // What the program draws itself, upright: the strip, in the band the
    // meter leaves (none where it leaves none), or with the clock shown
    // the whole screen. Drawn, it is shown by the next Present, said changed.
    TVfdImage& Panel() { return FPanel.Image(); }
    // `part` of it (in its own pixels) drawn anew.
    void PanelChanged(const TRect& part) { FPanel.Changed(part); }
    // The clock in place of the meter, or the meter back, whole.
    virtual void ShowClock(bool on) = 0;
    bool ClockShown() const { return FClock; }

protected:
    explicit TScreen(TSize area) : FImage(area) {}

    TPluginImage FImage;
    TPanel FPanel;
    bool FClock = false;
};

}  // namespace bvm::live
