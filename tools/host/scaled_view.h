#pragma once
// The meter's picture shown in a larger or smaller target (a window's or a
// canvas's pixels, a panel's scan-out buffer) by every host alike: where it
// lands and at what factor, its faces above or beside each other, turned as
// the panel is mounted, and each frame only what changed, resampled.

#include <cstdint>
#include <vector>

#include "platform/rect.h"
#include "tools/host/scaler.h"

namespace bvm::host {

inline constexpr double kMinScale = 0.25;
inline constexpr double kMaxScale = 8.0;

// How large the meter is shown: as large as fits, or a fixed factor.
struct TScale {
    double Factor = 0;  // kMinScale to kMaxScale, or 0: fit
    static constexpr TScale Fit() { return {}; }
    bool IsFit() const { return Factor == 0; }
};

// A side of `side` pixels at `factor`; at least one pixel.
int32_t ScaledSide(int32_t side, double factor);

// Where the meter lands: fit is the largest factor (kMinScale to kMaxScale)
// at which the whole meter fits the target, proportions kept. The meter is
// centred; where it is larger than the target, it starts at the target's
// top left corner and is cut at its right and bottom, as the player places
// the artwork in an area too small for it.
struct TPlacement {
    double Factor;
    TRect Meter;  // the whole scaled meter in the target's pixels; may reach past the target
};
TPlacement Place(TSize meter, TSize target, TScale scale);

// The area the plug-in draws in: the target itself at a factor of 1, as in
// the player, otherwise the meter's own size, which the view scales.
TSize DrawingArea(TSize meter, TSize target, TScale scale);

// How the faces lie: the left above the right, as the plug-in draws them,
// or side by side, the left on the left, for a wide panel.
enum class TLayout { Stacked, SideBySide };

// How far the panel is turned clockwise as mounted, in degrees as a host's
// command line gives it; the picture is written turned back, so that it
// appears upright.
enum class TRotation { Upright = 0, Quarter = 90, Half = 180, ThreeQuarters = 270 };

// The layout that shows the faces of a meter of `meter` pixels larger when
// fitted to `target` (the physical one, turned by `rotation`); at a fixed
// factor, where they are as large either way, the one whose shape fits
// the target better, so that less is cut. Stacked where they come out
// alike, and at a factor of 1, where the plug-in draws in the target itself.
TLayout AutoLayout(TSize meter, TSize target, TRotation rotation, TScale scale);

// Frames of `meter` pixels laid out: side by side, the faces' rows beside each other.
TSize LaidOut(TSize meter, TLayout layout);

// Where one frame may differ from the one before: anywhere, or, for frames
// the plug-in draws in an area of the meter's own size, where the artwork
// lies at the area's corner, in its bar and peak-hold displays alone.
enum class TChanges { Anywhere, MeterDisplays };

class TScaledView {
public:
    // Frames of `source` pixels shown in a target of `target` pixels, the
    // physical one, which the panel's `rotation` turns; the meter is placed
    // in the target turned upright. Raises std::bad_alloc where its buffers
    // do not fit in memory, and std::invalid_argument for side by side at
    // a factor of 1 or with frames of another size than the meter's own:
    // there the plug-in draws in the target itself, and its faces are not
    // where side by side takes them from. A host turns that into a mistake
    // on its command line.
    // The meter is placed in `room`, a part of the target turned upright
    // (empty: all of it), so that a host may show something of its own
    // beside it.
    TScaledView(TSize source, TSize target, TScale scale, TPixelOrder order = TPixelOrder::Bgra,
                TChanges changes = TChanges::Anywhere, TLayout layout = TLayout::Stacked,
                TRotation rotation = TRotation::Upright, TRect room = {});

    // Brings the target up to date with `frame` (blue, green, red, alpha)
    // and returns the rectangles of the target it wrote: the whole target,
    // margins included, the first time and after Invalidate; afterwards the
    // parts that the frame's changes reach, and nothing when nothing
    // changed. The target is always exactly what scaling the whole frame
    // gives. The rectangles are the physical target's, turned as the
    // picture is; the list is valid until the next call.
    const std::vector<TRect>& Update(const uint8_t* frame, int32_t stride, uint8_t* target, int32_t targetStride);
    // The target was lost or reset: the next update writes all of it.
    void Invalidate() { FWhole = true; }
    // Whether the next update writes all of the target.
    bool Whole() const { return FWhole; }

    // Where the laid-out meter lands in the target turned upright.
    const TPlacement& Placement() const { return FPlacement; }
    // The target pixel that shows the centre of a source pixel, where the
    // layout takes it and the rotation turns it.
    TPoint Map(TPoint source) const;

private:
    void FindChanges(const uint8_t* frame, int32_t stride);
    void MergeWritten();
    TPoint Turned(TPoint upright) const;
    TRect Turned(const TRect& upright) const;
    TLanding Landing(uint8_t* target, int32_t targetStride, const TRect& part) const;

    TSize FSource;
    TSize FTarget;
    TSize FUpright;  // the target turned upright
    TRotation FRotation;
    // The frame laid out: side by side, each face a band of its rows laid
    // beside the others, as high as the laid-out frame.
    TSize FLaidOut;
    TPixelOrder FOrder;
    TPlacement FPlacement;
    TRect FShown;  // the part of the scaled meter inside the target, in the scaled meter's pixels
    TScaler FScaler;
    std::vector<uint8_t> FPrevious;  // the frame last shown, laid out, which is what is scaled
    std::vector<size_t> FKeptRows;   // where each row of a frame lies in it
    std::vector<TRect> FChanging;    // where a frame can differ from the one before
    bool FWhole = true;
    std::vector<uint8_t> FChangedTiles;
    std::vector<TRect> FWritten;
};

}  // namespace bvm::host
