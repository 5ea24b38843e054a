/*
 * Makes reference pictures by loading the plug-in through the host library and drawing into an
 * offscreen target. PluginFrame draws the same peaks several times so the meter can settle, then
 * copies the target's pixels. ShownFrame draws at the area the host would give the upright window,
 * then runs that picture through the host's scaled view into a window-sized buffer.
 */
#include "tests/support/plugin_frame.h"

#include "artwork/geometry.h"
#include "tools/host/drawing_target.h"
#include "tools/host/meter_host.h"

namespace bvm::test {

TImage PluginFrame(int32_t width, int32_t height, float left, float right, int frames) {
    host::TMeterHost meter(BVM_PLUGIN_PATH, width, height);
    host::TDrawingTarget target(width, height);
    for (int i = 0; i < frames; ++i) meter.Draw(target.Handle(), left, right);
    // Stride() bytes per row are copied, while TImage::At indexes rows of Width * 4 bytes.
    return {width, height, std::vector<uint8_t>(target.Pixels(), target.Pixels() + target.Stride() * height)};
}

TImage PluginFrame(float left, float right) { return PluginFrame(kBackgroundWidth, kBackgroundHeight, left, right); }

TImage ShownFrame(TSize window, host::TScale scale, float left, float right, host::TLayout layout,
                  host::TRotation rotation) {
    const bool quarter = rotation == host::TRotation::Quarter || rotation == host::TRotation::ThreeQuarters;
    // Quarter turns swap the sides: an 480×800 window turned a quarter is drawn for an upright
    // 800×480.
    const TSize upright = quarter ? TSize{window.Height, window.Width} : window;
    const TSize area = host::DrawingArea({kBackgroundWidth, kBackgroundHeight}, upright, scale);
    const TImage drawn = PluginFrame(area.Width, area.Height, left, right);
    // The window starts zero-filled, and the view writes the meter into it.
    TImage shown{window.Width, window.Height, std::vector<uint8_t>(size_t(window.Width) * window.Height * 4)};
    host::TScaledView(area, window, scale, host::TPixelOrder::Bgra, host::TChanges::Anywhere, layout, rotation)
        .Update(drawn.Bgra.data(), area.Width * 4, shown.Bgra.data(), window.Width * 4);
    return shown;
}

}  // namespace bvm::test
