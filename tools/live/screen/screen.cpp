/*
 * Turns the view options and a physical target into the area, the room and the view the screens
 * use. Each function swaps width and height for a quarter turn, so the planning works on the
 * target turned upright. MakeView plans the room again to give the view the meter's rectangle.
 */
#include "tools/live/screen/screen.h"

#include <utility>

#include "artwork/geometry.h"

namespace bvm::live {
namespace {

constexpr TSize kMeterSize{kBackgroundWidth, kBackgroundHeight};

bool QuarterTurn(host::TRotation rotation) {
    return rotation == host::TRotation::Quarter || rotation == host::TRotation::ThreeQuarters;
}

host::TLayout LayoutFor(TSize target, const TViewOptions& options, host::TRotation rotation) {
    // value_or takes its argument already computed, so AutoLayout runs even when a layout was
    // asked for.
    return options.Layout.value_or(host::AutoLayout(kMeterSize, target, rotation, options.Scale));
}

}  // namespace

TSize AreaFor(TSize target, host::TScale scale, host::TRotation rotation) {
    const TSize upright = QuarterTurn(rotation) ? TSize{target.Height, target.Width} : target;
    return host::DrawingArea(kMeterSize, upright, scale);
}

TRoom RoomFor(TSize target, const TViewOptions& options, host::TRotation rotation) {
    const TSize upright = QuarterTurn(rotation) ? TSize{target.Height, target.Width} : target;
    return PlanRoom(kMeterSize, LayoutFor(target, options, rotation), upright, options.Scale, options.Info);
}

host::TScaledView MakeView(TSize area, TSize target, const TViewOptions& options, host::TRotation rotation,
                           host::TPixelOrder order) {
    return host::TScaledView(area, target, options.Scale, order, host::TChanges::MeterDisplays,
                             LayoutFor(target, options, rotation), rotation, RoomFor(target, options, rotation).Meter);
}

bool TPluginImage::Resize(TSize area) {
    // The same area makes nothing and returns false.
    if (area == Area()) return false;
    try {
        // The new image is made before the assignment lets the old one go.
        FImage = std::make_unique<host::TDrawingTarget>(area.Width, area.Height);
    } catch (const std::bad_alloc&) {
        // Without memory the old image stays, so Area still reports the size the plug-in draws at.
        return false;
    }
    return true;
}

}  // namespace bvm::live
