#include "tools/live/strip/strip_room.h"

namespace bvm::live {
namespace {

int64_t Area(const TRect& r) { return int64_t{r.Width()} * r.Height(); }

// The band left beside a meter placed at `meter` in `whole` large enough
// for the strip, the largest of them, if any: below or above for a line,
// to the right or left for a column.
TRect LeftBand(const TRect& meter, const TRect& whole) {
    const TRect bands[] = {{whole.Left, meter.Bottom, whole.Right, whole.Bottom},
                           {whole.Left, whole.Top, whole.Right, meter.Top},
                           {meter.Right, whole.Top, whole.Right, whole.Bottom},
                           {whole.Left, whole.Top, meter.Left, whole.Bottom}};
    TRect best;
    for (size_t i = 0; i < std::size(bands); ++i) {
        const TRect& band = bands[i];
        const bool line = i < 2;
        const bool readable = line ? band.Height() >= kLeastStripHeight && band.Width() >= kLeastStripWidth
                                   : band.Width() >= kLeastStripWidth && band.Height() >= kLeastColumnHeight;
        if (readable && Area(band) > Area(best)) best = band;
    }
    return best;
}

}  // namespace

TRoom PlanRoom(TSize meter, host::TLayout layout, TSize upright, host::TScale scale, TInfo info) {
    const TRect whole{0, 0, upright.Width, upright.Height};
    const TSize laidOut = host::LaidOut(meter, layout);
    const TRect placed = host::Place(laidOut, upright, scale).Meter;
    if (info == TInfo::Off || scale.Factor == 1) return {whole, {}};
    if (const TRect band = LeftBand(placed, whole); !band.IsEmpty() || info == TInfo::Auto) return {whole, band};
    // Made room: a line's height at the bottom or a column's width at the
    // right, whichever leaves the faces larger.
    const TRect rooms[] = {{0, 0, upright.Width, upright.Height - kLeastStripHeight},
                           {0, 0, upright.Width - kLeastStripWidth, upright.Height}};
    TRoom best{whole, {}};
    double largest = -1;
    for (const TRect& room : rooms) {
        if (room.IsEmpty()) continue;
        const host::TPlacement placement = host::Place(laidOut, {room.Width(), room.Height()}, scale);
        const TRect band = LeftBand(placement.Meter, whole);
        if (band.IsEmpty() || placement.Factor <= largest) continue;
        largest = placement.Factor;
        best = {room, band};
    }
    return best;
}

}  // namespace bvm::live
