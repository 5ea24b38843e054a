#include "tests/support/live_program.h"

#include <thread>

#include "artwork/geometry.h"
#include "tools/host/drawing_target.h"
#include "tools/host/meter_host.h"

namespace bvm::test {

TImage PluginFrame(int32_t width, int32_t height, float left, float right, int frames) {
    host::TMeterHost meter(BVM_PLUGIN_PATH, width, height);
    host::TDrawingTarget target(width, height);
    for (int i = 0; i < frames; ++i) meter.Draw(target.Handle(), left, right);
    return {width, height, std::vector<uint8_t>(target.Pixels(), target.Pixels() + target.Stride() * height)};
}

TImage PluginFrame(float left, float right) { return PluginFrame(kBackgroundWidth, kBackgroundHeight, left, right); }

TImage ShownFrame(TSize window, host::TScale scale, float left, float right, host::TLayout layout,
                  host::TRotation rotation) {
    const bool quarter = rotation == host::TRotation::Quarter || rotation == host::TRotation::ThreeQuarters;
    const TSize upright = quarter ? TSize{window.Height, window.Width} : window;
    const TSize area = host::DrawingArea({kBackgroundWidth, kBackgroundHeight}, upright, scale);
    const TImage drawn = PluginFrame(area.Width, area.Height, left, right);
    TImage shown{window.Width, window.Height, std::vector<uint8_t>(size_t(window.Width) * window.Height * 4)};
    host::TScaledView(area, window, scale, host::TPixelOrder::Bgra, host::TChanges::Anywhere, layout, rotation)
        .Update(drawn.Bgra.data(), area.Width * 4, shown.Bgra.data(), window.Width * 4);
    return shown;
}

std::optional<std::chrono::steady_clock::time_point> WhenBright(TXDisplay& display, Window window, int32_t x,
                                                                int32_t y, std::chrono::milliseconds timeout) {
    using TClock = std::chrono::steady_clock;
    for (const auto deadline = TClock::now() + timeout; TClock::now() < deadline;) {
        const TImage pixel = display.Pixel(window, x, y);
        if (!pixel.Bgra.empty() && Bright(pixel.At(0, 0))) return TClock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    for (const auto deadline = std::chrono::steady_clock::now() + timeout; !done();) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TProcess StartLive(std::vector<std::string> arguments, const TEnvironment& changes, const TXDisplay* display,
                   const std::filesystem::path& folder) {
    TEnvironment environment{{"SDL_VIDEODRIVER", display ? "x11" : "offscreen"},
                             {"DISPLAY", display ? std::optional(display->Name()) : std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt}};
    for (const auto& [name, value] : changes) environment[name] = value;
    arguments.insert(arguments.begin(), BVM_LIVE);
    return TProcess(arguments, environment, folder);
}

}  // namespace bvm::test
