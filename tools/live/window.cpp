#include "tools/live/window.h"

#include <algorithm>
#include <cstring>

namespace bvm::live {
namespace {

constexpr uint8_t kOpaque = 255;
constexpr int kBytesPerPixel = 4;
constexpr const char* kInvisibleDrivers[] = {"offscreen", "dummy"};

// 32 bits a pixel with blue in the lowest byte: the plug-in's layout, the
// fourth byte left alone.
bool PluginLayout(const SDL_PixelFormat& format) {
    return format.format == SDL_PIXELFORMAT_RGB888 || format.format == SDL_PIXELFORMAT_ARGB8888;
}

}  // namespace

TMeterWindow::TSdl::TSdl() {
    // The program catches the stop signals itself; a meter left open must
    // not keep the screen awake; and the window's pixels are a plain image
    // in shared memory, far cheaper than a texture drawn through GL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw TWindowError(std::string("cannot open a window: ") + SDL_GetError());
    // Without a display SDL falls back to drivers that show nothing; they
    // serve only those who ask for them by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    for (const char* invisible : kInvisibleDrivers)
        if (driver && SDL_strcasecmp(driver, invisible) == 0 && !(asked && SDL_strcasecmp(asked, invisible) == 0)) {
            SDL_Quit();
            const char* display = SDL_getenv("DISPLAY");
            throw TWindowError(display ? std::string("cannot open a window: cannot reach the display ") + display
                                       : std::string("cannot open a window: no display (DISPLAY is not set)"));
        }
}

TMeterWindow::TSdl::~TSdl() { SDL_Quit(); }

TMeterWindow::TMeterWindow(const TWindowOptions& options) {
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (options.Fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (options.AlwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    FWindow.reset(SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, options.Size.Width,
                                   options.Size.Height, flags));
    if (!FWindow) throw TWindowError(std::string("cannot open a window: ") + SDL_GetError());
    Refresh();
    if (!FSurface) throw TWindowError(std::string("cannot draw in the window: ") + SDL_GetError());
}

TMeterWindow::~TMeterWindow() = default;

bool TMeterWindow::Refresh() {
    SDL_Surface* surface = SDL_GetWindowSurface(FWindow.get());
    if (!surface) return false;
    const bool resized = surface != FSurface || surface->w != FCanvas.Width || surface->h != FCanvas.Height;
    FSurface = surface;
    const int32_t width = std::max(surface->w, 1), height = std::max(surface->h, 1);
    if (PluginLayout(*surface->format) && surface->w > 0 && surface->h > 0) {
        FBuffer.reset();
        FCanvas = TMemoryDC{static_cast<uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch};
    } else {
        FBuffer.emplace(width, height);
        FCanvas = TMemoryDC{FBuffer->Pixels(), width, height, FBuffer->Stride()};
    }
    return resized;
}

void TMeterWindow::Present() {
    if (FBuffer && FSurface->w > 0 && FSurface->h > 0)
        SDL_ConvertPixels(FSurface->w, FSurface->h, SDL_PIXELFORMAT_ARGB8888, FBuffer->Pixels(), FBuffer->Stride(),
                          FSurface->format->format, FSurface->pixels, FSurface->pitch);
    SDL_UpdateWindowSurface(FWindow.get());
}

// Plain ASCII, each other character a question mark: under the C locale
// Xlib passes nothing else on to the window manager.
void TMeterWindow::SetTitle(const std::string& title) {
    std::string ascii;
    for (const char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            ascii += c;
        else if (byte >= 0xC0)  // the first byte of a character in UTF-8; the others follow it
            ascii += '?';
    }
    SDL_SetWindowTitle(FWindow.get(), ascii.c_str());
}

void TMeterWindow::ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(FWindow.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(FWindow.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

std::vector<uint8_t> TMeterWindow::Picture() const {
    std::vector<uint8_t> picture(static_cast<size_t>(FCanvas.Width) * FCanvas.Height * kBytesPerPixel);
    for (int32_t y = 0; y < FCanvas.Height; ++y) {
        uint8_t* row = picture.data() + static_cast<size_t>(y) * FCanvas.Width * kBytesPerPixel;
        std::memcpy(row, FCanvas.Bits + static_cast<ptrdiff_t>(y) * FCanvas.Stride,
                    static_cast<size_t>(FCanvas.Width) * kBytesPerPixel);
        for (int32_t x = 0; x < FCanvas.Width; ++x) row[x * kBytesPerPixel + 3] = kOpaque;
    }
    return picture;
}

}  // namespace bvm::live
