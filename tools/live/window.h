#pragma once
// The meter's window on the desktop, through SDL: the plug-in draws straight
// into the window's own pixels where their format is the plug-in's (32 bits,
// blue, green, red, unused), else into a buffer converted on presenting.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/host_interface.h"
#include "tools/host/command_line.h"
#include "tools/host/drawing_target.h"

namespace bvm::live {

// No window can be opened: no display, or SDL cannot use it.
class TWindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char kWindowTitle[] = "Brisvaldomatics";

struct TWindowOptions {
    host::TSize Size;
    bool Fullscreen = false;
    bool AlwaysOnTop = false;
};

class TMeterWindow {
public:
    // Raises TWindowError with SDL's reason.
    explicit TMeterWindow(const TWindowOptions& options);
    ~TMeterWindow();
    TMeterWindow(const TMeterWindow&) = delete;
    TMeterWindow& operator=(const TMeterWindow&) = delete;

    // The size of the window's pixels, which the canvas holds.
    host::TSize Size() const { return {FCanvas.Width, FCanvas.Height}; }
    // Takes the window's new size after SDL has said it changed; true if it did.
    bool Refresh();
    // Where the plug-in draws the next frame.
    HDC Canvas() { return &FCanvas; }
    // Shows what was drawn.
    void Present();
    void SetTitle(const std::string& title);
    void ToggleFullscreen();
    // The picture shown last: blue, green, red and an opaque alpha, top row first.
    std::vector<uint8_t> Picture() const;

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

    TSdl FSdl;
    std::unique_ptr<SDL_Window, TDestroy> FWindow;
    SDL_Surface* FSurface = nullptr;  // the window's, valid until its size changes
    std::optional<host::TDrawingTarget> FBuffer;  // where the window's format is not the plug-in's
    TMemoryDC FCanvas{};
};

}  // namespace bvm::live
