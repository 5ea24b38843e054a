#include "tools/live/screen/window.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "tools/live/screen/x11_title.h"

namespace bvm::live {
namespace {

constexpr uint8_t kOpaque = 255;
constexpr int kBytesPerPixel = 4;
// How long the pointer may rest over a full screen before it hides.
constexpr auto kPointerRest = std::chrono::seconds(2);
constexpr const char* kInvisibleDrivers[] = {"offscreen", "dummy"};
// Drivers that keep a window's pixels themselves as a plain image, on X11 in
// memory shared with the X server: far cheaper there than a texture drawn
// through GL. Others, such as Wayland's, have no window pixels in SDL2 but
// through GL.
constexpr const char* kPlainImageDrivers[] = {"x11", "offscreen"};

// 32 bits a pixel with blue in the lowest byte: the plug-in's layout, the
// fourth byte left alone.
bool PluginLayout(const SDL_PixelFormat& format) {
    return format.format == SDL_PIXELFORMAT_RGB888 || format.format == SDL_PIXELFORMAT_ARGB8888;
}

// Wayland's socket is found in XDG_RUNTIME_DIR unless WAYLAND_DISPLAY
// names it whole. Without either libwayland, which SDL tries after X11,
// says so on standard error itself, before the program's own reason.
bool WaylandReachable() {
    const char* display = SDL_getenv("WAYLAND_DISPLAY");
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    return (display && display[0] == '/') || (runtime && *runtime);
}

std::string NoDisplay() {
    const char* display = SDL_getenv("DISPLAY");
    return display && *display ? std::string("cannot open a window: cannot reach the display ") + display
                               : std::string("cannot open a window: no display (DISPLAY is not set)");
}

// A desktop's screen is upright unless the user says otherwise.
host::TRotation Rotation(const TViewOptions& options) { return options.Rotation.value_or(host::TRotation::Upright); }

}  // namespace

TMeterWindow::TSdl::TSdl() {
    // The program catches the stop signals itself; a meter left open must
    // not keep the screen awake.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const bool x11Alone = !(asked && *asked) && !WaylandReachable();
    if (x11Alone) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        throw TWindowError(x11Alone ? NoDisplay() : std::string("cannot open a window: ") + SDL_GetError());
    // Without a display SDL falls back to drivers that show nothing; they
    // serve only those who ask for them by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    for (const char* invisible : kInvisibleDrivers)
        if (driver && SDL_strcasecmp(driver, invisible) == 0 && !(asked && SDL_strcasecmp(asked, invisible) == 0)) {
            SDL_Quit();
            throw TWindowError(NoDisplay());
        }
    for (const char* plain : kPlainImageDrivers)
        if (driver && SDL_strcasecmp(driver, plain) == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

TMeterWindow::TSdl::~TSdl() { SDL_Quit(); }

TMeterWindow::TMeterWindow(const TWindowOptions& options)
    : TScreen(AreaFor(options.Size, options.View.Scale, Rotation(options.View))), FOptions(options.View) {
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (options.Fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (options.AlwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    FWindow.reset(SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, options.Size.Width,
                                   options.Size.Height, flags));
    if (!FWindow) throw TWindowError(std::string("cannot open a window: ") + SDL_GetError());
    SetX11WmName(FWindow.get(), kWindowTitle);
    Refresh();
    if (!FView) throw TWindowError(std::string("cannot draw in the window: ") + SDL_GetError());
    FWakeEvent = SDL_RegisterEvents(1);
    FPointerMoved = TClock::now();
}

TMeterWindow::~TMeterWindow() = default;

void TMeterWindow::Refresh() {
    // A new surface frees the one before: nothing may point at that from here on.
    FSurface = SDL_GetWindowSurface(FWindow.get());
    FView.reset();
    if (!FSurface || FSurface->w <= 0 || FSurface->h <= 0) return;
    const TSize size{FSurface->w, FSurface->h};
    const host::TRotation rotation = Rotation(FOptions);
    FAreaChanged = FImage.Resize(AreaFor(size, FOptions.Scale, rotation)) || FAreaChanged;
    try {
        FConverted.resize(PluginLayout(*FSurface->format) ? 0
                                                          : size_t(size.Width) * size_t(size.Height) * kBytesPerPixel);
        FView.emplace(MakeView(FImage.Area(), size, FOptions, rotation));
        PlacePanel();
        if (!FPowered) ShowBlack();
    } catch (const std::bad_alloc&) {
        // Too large for the memory there is: nothing shown until a size that fits.
        FView.reset();
    }
}

bool TMeterWindow::Prepare() {
    if (!FView) Refresh();
    TrackPointer(false, TClock::now());
    return std::exchange(FAreaChanged, false);
}

uint8_t* TMeterWindow::Pixels() {
    return FConverted.empty() ? static_cast<uint8_t*>(FSurface->pixels) : FConverted.data();
}

int32_t TMeterWindow::Stride() const { return FConverted.empty() ? FSurface->pitch : FSurface->w * kBytesPerPixel; }

bool TMeterWindow::Present() {
    if (!FView || !FPowered) return false;
    FRects.clear();
    const bool whole = FView->Whole();
    if (!FClock)
        for (const TRect& r : FView->Update(FImage.Pixels(), FImage.Stride(), Pixels(), Stride())) Convert(r);
    if (const TRect r = FPanel.Write(Pixels(), Stride(), 0, whole); !r.IsEmpty()) Convert(r);
    if (FRects.empty()) return false;
    SDL_UpdateWindowSurfaceRects(FWindow.get(), FRects.data(), static_cast<int>(FRects.size()));
    return true;
}

void TMeterWindow::Convert(const TRect& r) {
    FRects.push_back({r.Left, r.Top, r.Width(), r.Height()});
    if (!FConverted.empty())
        SDL_ConvertPixels(r.Width(), r.Height(), SDL_PIXELFORMAT_ARGB8888,
                          FConverted.data() + ptrdiff_t{r.Top} * Stride() + ptrdiff_t{r.Left} * kBytesPerPixel,
                          Stride(), FSurface->format->format,
                          static_cast<uint8_t*>(FSurface->pixels) + ptrdiff_t{r.Top} * FSurface->pitch +
                              ptrdiff_t{r.Left} * FSurface->format->BytesPerPixel,
                          FSurface->pitch);
}

void TMeterWindow::PlacePanel() {
    const TSize size{FSurface->w, FSurface->h};
    const host::TRotation rotation = Rotation(FOptions);
    const bool quarter = rotation == host::TRotation::Quarter || rotation == host::TRotation::ThreeQuarters;
    const TRect whole{0, 0, quarter ? size.Height : size.Width, quarter ? size.Width : size.Height};
    FPanel.Place(size, rotation, FClock ? whole : RoomFor(size, FOptions, rotation).Strip);
}

void TMeterWindow::ShowClock(bool on) {
    if (on == FClock) return;
    FClock = on;
    if (!FView) return;
    // Back from the clock, the meter is written whole over it.
    if (!on) FView->Invalidate();
    PlacePanel();
}

void TMeterWindow::Power(bool on) {
    if (on == FPowered) return;
    FPowered = on;
    if (!FView) return;
    // Black written over the meter's pixels: the next frame writes all of them.
    FView->Invalidate();
    if (!on) ShowBlack();
}

void TMeterWindow::ShowBlack() {
    SDL_FillRect(FSurface, nullptr, SDL_MapRGB(FSurface->format, 0, 0, 0));
    std::fill(FConverted.begin(), FConverted.end(), uint8_t{0});
    SDL_UpdateWindowSurface(FWindow.get());
}

TScreen::TEvent TMeterWindow::Wait(TClock::time_point until) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - TClock::now());
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, static_cast<int>(std::max<int64_t>(wait.count(), 0)))) return TEvent::None;
    bool quit = Handle(event);
    while (!quit && SDL_PollEvent(&event)) quit = Handle(event);
    return quit ? TEvent::Quit : TEvent::None;
}

bool TMeterWindow::Handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            return true;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym) {
                case SDLK_ESCAPE:
                case SDLK_q:
                    return true;
                case SDLK_f:
                    ToggleFullscreen();
                    return false;
                default:
                    return false;
            }
        case SDL_MOUSEMOTION:
            TrackPointer(true, TClock::now());
            return false;
        case SDL_WINDOWEVENT:
            // A new size: at a scale of 1 a new area for the plug-in, as in
            // the player; otherwise the meter scaled anew. Uncovered: the
            // pixels it still holds shown again.
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Refresh();
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED && FView) SDL_UpdateWindowSurface(FWindow.get());
            return false;
        default:
            return false;
    }
}

// UTF-8, as SDL takes it and the sound systems name their devices.
void TMeterWindow::SetTitle(const std::string& title) {
    SDL_SetWindowTitle(FWindow.get(), title.c_str());
    SetX11WmName(FWindow.get(), title);
}

std::function<void()> TMeterWindow::Waker() const {
    return [type = FWakeEvent] {
        SDL_Event event{};
        event.type = type;
        SDL_PushEvent(&event);
    };
}

void TMeterWindow::ToggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(FWindow.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(FWindow.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void TMeterWindow::TrackPointer(bool moved, TClock::time_point now) {
    if (moved) FPointerMoved = now;
    const bool full = (SDL_GetWindowFlags(FWindow.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    const bool shown = !full || now - FPointerMoved < kPointerRest;
    if (shown == FPointerShown) return;
    SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
    FPointerShown = shown;
}

TSize TMeterWindow::Size() const {
    if (FView) return {FSurface->w, FSurface->h};
    int width = 0, height = 0;
    SDL_GetWindowSize(FWindow.get(), &width, &height);
    return {std::max(width, 1), std::max(height, 1)};
}

std::vector<uint8_t> TMeterWindow::Picture() const {
    const TSize size = Size();
    const size_t rowBytes = size_t(size.Width) * kBytesPerPixel;
    std::vector<uint8_t> picture(rowBytes * size_t(size.Height));
    const uint8_t* shown =
        FView ? (FConverted.empty() ? static_cast<const uint8_t*>(FSurface->pixels) : FConverted.data()) : nullptr;
    for (int32_t y = 0; y < size.Height; ++y) {
        uint8_t* row = picture.data() + size_t(y) * rowBytes;
        if (shown) std::memcpy(row, shown + ptrdiff_t{y} * Stride(), rowBytes);
        for (int32_t x = 0; x < size.Width; ++x) row[x * kBytesPerPixel + 3] = kOpaque;
    }
    return picture;
}

}  // namespace bvm::live
