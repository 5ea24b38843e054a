#pragma once
// The meter's picture shown in a larger or smaller target (a window's or a
// canvas's pixels) by every host alike: where it lands and at what factor,
// and each frame only what changed, resampled.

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

// Where one frame may differ from the one before: anywhere, or, for frames
// the plug-in draws in an area of the meter's own size, where the artwork
// lies at the area's corner, in its bar and peak-hold displays alone.
enum class TChanges { Anywhere, MeterDisplays };

class TScaledView {
public:
    // Frames of `source` pixels shown in a target of `target` pixels; raises
    // std::bad_alloc where its buffers do not fit in memory.
    TScaledView(TSize source, TSize target, TScale scale, TPixelOrder order = TPixelOrder::Bgra,
                TChanges changes = TChanges::Anywhere);

    // Brings the target up to date with `frame` (blue, green, red, alpha)
    // and returns the rectangles of the target it wrote: the whole target,
    // margins included, the first time and after Invalidate; afterwards the
    // parts that the frame's changes reach, and nothing when nothing
    // changed. The target is always exactly what scaling the whole frame
    // gives. The list is valid until the next call.
    const std::vector<TRect>& Update(const uint8_t* frame, int32_t stride, uint8_t* target, int32_t targetStride);
    // The target was lost or reset: the next update writes all of it.
    void Invalidate() { FWhole = true; }
    // Whether the next update writes all of the target.
    bool Whole() const { return FWhole; }

    const TPlacement& Placement() const { return FPlacement; }
    // The target pixel that shows the centre of a source pixel.
    TPoint Map(TPoint source) const;

private:
    void FindChanges(const uint8_t* frame, int32_t stride);
    void MergeWritten();

    TSize FSource;
    TSize FTarget;
    TPixelOrder FOrder;
    TPlacement FPlacement;
    TRect FShown;  // the part of the scaled meter inside the target, in the scaled meter's pixels
    TScaler FScaler;
    std::vector<uint8_t> FPrevious;  // the frame last shown
    std::vector<TRect> FChanging;    // where a frame can differ from the one before
    bool FWhole = true;
    std::vector<uint8_t> FChangedTiles;
    std::vector<TRect> FWritten;
};

}  // namespace bvm::host
