#include "tools/host/scaled_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "artwork/geometry.h"

namespace bvm::host {
namespace {

constexpr size_t kPixel = 4;
constexpr TSize kMeterSize{kBackgroundWidth, kBackgroundHeight};
constexpr uint8_t kOpaqueBlack[kPixel] = {0, 0, 0, 0xFF};
// Changes are found in squares of this many source pixels: small enough that
// a segment lighting up stays a small part of the meter, large enough that
// comparing and merging them costs next to nothing.
constexpr int32_t kTile = 16;

int64_t Area(const TRect& r) { return int64_t{r.Width()} * r.Height(); }

TRect Union(const TRect& a, const TRect& b) {
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

int32_t Tiles(int32_t pixels) { return (pixels + kTile - 1) / kTile; }

// The parts of frames of `source` pixels that are compared, widened to
// whole tiles: from one frame of the plug-in's to the next only its
// displays change, and comparing nothing else halves the cost of a frame.
std::vector<TRect> ChangingParts(TSize source, TChanges changes) {
    std::vector<TRect> parts;
    if (changes == TChanges::MeterDisplays && source == kMeterSize) {
        for (int32_t face = 0; face < kFaceCount; ++face)
            for (const TStripGeometry* strip : {&kBarStrip, &kPeakStrip}) parts.push_back(strip->Destination(face));
    } else {
        parts.push_back({0, 0, source.Width, source.Height});
    }
    for (TRect& part : parts)
        part = Intersect({part.Left / kTile * kTile, part.Top, Tiles(part.Right) * kTile, part.Bottom},
                         {0, 0, source.Width, source.Height});
    return parts;
}

// The target as the viewer sees it: its sides swapped when turned a quarter.
TSize Upright(TSize target, TRotation rotation) {
    const bool quarter = rotation == TRotation::Quarter || rotation == TRotation::ThreeQuarters;
    return quarter ? TSize{target.Height, target.Width} : target;
}

// Side by side takes the faces from where the plug-in draws them in an area
// of the meter's own size; at a factor of 1 it draws in the target itself,
// of any size, and only stacked shows that.
TSize LaidOutFrames(TSize source, TLayout layout, TScale scale) {
    if (layout == TLayout::SideBySide && (scale.Factor == 1 || source != kMeterSize))
        throw std::invalid_argument("the faces side by side need the meter drawn at its own size and scaled");
    return LaidOut(source, layout);
}

// Where each row of a frame is kept, laid out: side by side, each face's
// rows follow the face before's along the laid-out rows.
std::vector<size_t> KeptRows(TSize source, TSize laidOut) {
    std::vector<size_t> offsets;
    for (int32_t y = 0; y < source.Height; ++y)
        offsets.push_back(
            (size_t(y % laidOut.Height) * size_t(laidOut.Width) + size_t(y / laidOut.Height) * size_t(source.Width)) *
            kPixel);
    return offsets;
}

uint8_t* PixelAt(uint8_t* pixels, int32_t stride, int32_t x, int32_t y) {
    return pixels + ptrdiff_t{y} * stride + ptrdiff_t{x} * ptrdiff_t{kPixel};
}

// Placed in a part of the target as in a target of its own.
TPlacement PlaceIn(TSize meter, const TRect& room, TScale scale) {
    TPlacement placement = Place(meter, {room.Width(), room.Height()}, scale);
    placement.Meter = placement.Meter.Offset(room.Left, room.Top);
    return placement;
}

void FillBlack(uint8_t* row, int32_t from, int32_t to) {
    for (int32_t x = from; x < to; ++x) std::memcpy(row + size_t(x) * kPixel, kOpaqueBlack, kPixel);
}

}  // namespace

int32_t ScaledSide(int32_t side, double factor) {
    return std::max(int32_t{1}, static_cast<int32_t>(std::lround(side * factor)));
}

TSize LaidOut(TSize meter, TLayout layout) {
    return layout == TLayout::SideBySide ? TSize{meter.Width * kFaceCount, meter.Height / kFaceCount} : meter;
}

TPlacement Place(TSize meter, TSize target, TScale scale) {
    const double fit =
        std::min(static_cast<double>(target.Width) / meter.Width, static_cast<double>(target.Height) / meter.Height);
    const double factor = scale.IsFit() ? std::clamp(fit, kMinScale, kMaxScale) : scale.Factor;
    const TSize scaled{ScaledSide(meter.Width, factor), ScaledSide(meter.Height, factor)};
    const int32_t left = std::max(0, (target.Width - scaled.Width) / 2);
    const int32_t top = std::max(0, (target.Height - scaled.Height) / 2);
    return {factor, {left, top, left + scaled.Width, top + scaled.Height}};
}

TSize DrawingArea(TSize meter, TSize target, TScale scale) { return scale.Factor == 1 ? target : meter; }

TLayout AutoLayout(TSize meter, TSize target, TRotation rotation, TScale scale) {
    if (scale.Factor == 1) return TLayout::Stacked;
    const TSize upright = Upright(target, rotation);
    const double stacked = Place(meter, upright, TScale::Fit()).Factor;
    const double sideBySide = Place(LaidOut(meter, TLayout::SideBySide), upright, TScale::Fit()).Factor;
    return sideBySide > stacked ? TLayout::SideBySide : TLayout::Stacked;
}

TScaledView::TScaledView(TSize source, TSize target, TScale scale, TPixelOrder order, TChanges changes, TLayout layout,
                         TRotation rotation, TRect room)
    : FSource(source),
      FTarget(target),
      FUpright(Upright(target, rotation)),
      FRotation(rotation),
      FLaidOut(LaidOutFrames(source, layout, scale)),
      FOrder(order),
      FPlacement(PlaceIn(FLaidOut, room.IsEmpty() ? TRect{0, 0, FUpright.Width, FUpright.Height} : room, scale)),
      FShown(Intersect(FPlacement.Meter, TRect{0, 0, FUpright.Width, FUpright.Height})
                 .Offset(-FPlacement.Meter.Left, -FPlacement.Meter.Top)),
      FScaler(FLaidOut, {FPlacement.Meter.Width(), FPlacement.Meter.Height()}),
      FPrevious(static_cast<size_t>(source.Width) * static_cast<size_t>(source.Height) * kPixel),
      FKeptRows(KeptRows(source, FLaidOut)),
      FChanging(ChangingParts(source, changes)),
      FChangedTiles(static_cast<size_t>(Tiles(source.Width)) * static_cast<size_t>(Tiles(source.Height))) {}

const std::vector<TRect>& TScaledView::Update(const uint8_t* frame, int32_t stride, uint8_t* target,
                                              int32_t targetStride) {
    FWritten.clear();
    const TRect whole{0, 0, FTarget.Width, FTarget.Height};
    if (whole.IsEmpty()) return FWritten;
    const TRect& meter = FPlacement.Meter;
    // Scaled from the frame as kept, laid out.
    const auto scale = [&](const TRect& part) {
        FScaler.Scale(FPrevious.data(), FLaidOut.Width * static_cast<int32_t>(kPixel), part,
                      Landing(target, targetStride, part), FOrder);
    };
    if (FWhole) {
        for (int32_t y = 0; y < FSource.Height; ++y)
            std::memcpy(FPrevious.data() + FKeptRows[size_t(y)], frame + ptrdiff_t{y} * stride,
                        size_t(FSource.Width) * kPixel);
        const TRect shown = Turned(FShown.Offset(meter.Left, meter.Top));
        for (int32_t y = 0; y < FTarget.Height; ++y) {
            uint8_t* row = PixelAt(target, targetStride, 0, y);
            if (shown.IsEmpty() || y < shown.Top || y >= shown.Bottom) {
                FillBlack(row, 0, FTarget.Width);
            } else {
                FillBlack(row, 0, shown.Left);
                FillBlack(row, shown.Right, FTarget.Width);
            }
        }
        scale(FShown);
        FWhole = false;
        FWritten.push_back(whole);
        return FWritten;
    }
    FindChanges(frame, stride);
    MergeWritten();
    for (TRect& part : FWritten) {
        scale(part);
        part = Turned(part.Offset(meter.Left, meter.Top));
    }
    return FWritten;
}

// The tiles that differ from the frame shown last, as rectangles of the
// scaled meter that they reach, in FWritten; the frame is kept as the last.
void TScaledView::FindChanges(const uint8_t* frame, int32_t stride) {
    const int32_t tilesAcross = Tiles(FSource.Width);
    const size_t rowBytes = size_t(FSource.Width) * kPixel;
    std::fill(FChangedTiles.begin(), FChangedTiles.end(), 0);
    const auto same = FastestRowKernels().Same;
    for (const TRect& part : FChanging) {
        const size_t from = size_t(part.Left) * kPixel, bytes = size_t(part.Width()) * kPixel;
        for (int32_t y = part.Top; y < part.Bottom; ++y) {
            const uint8_t* row = frame + ptrdiff_t{y} * stride;
            uint8_t* previous = FPrevious.data() + FKeptRows[size_t(y)];
            if (same(row + from, previous + from, bytes)) continue;
            for (int32_t tile = part.Left / kTile; tile < Tiles(part.Right); ++tile) {
                const size_t at = size_t(tile) * kTile * kPixel;
                const size_t tileBytes = std::min(size_t(kTile) * kPixel, rowBytes - at);
                if (same(row + at, previous + at, tileBytes)) continue;
                FChangedTiles[size_t(y / kTile) * size_t(tilesAcross) + size_t(tile)] = 1;
                std::memcpy(previous + at, row + at, tileBytes);
            }
        }
    }

    // Runs of changed tiles along each row of tiles, joined with a run of
    // the same tiles in the row above.
    std::vector<TRect> runs;
    for (int32_t down = 0; down < Tiles(FSource.Height); ++down) {
        const uint8_t* changed = FChangedTiles.data() + size_t(down) * size_t(tilesAcross);
        for (int32_t left = 0; left < tilesAcross;) {
            if (!changed[left]) {
                ++left;
                continue;
            }
            int32_t right = left;
            while (right < tilesAcross && changed[right]) ++right;
            const auto above = std::find_if(runs.begin(), runs.end(), [&](const TRect& run) {
                return run.Left == left && run.Right == right && run.Bottom == down;
            });
            if (above != runs.end())
                above->Bottom = down + 1;
            else
                runs.push_back({left, down, right, down + 1});
            left = right;
        }
    }
    // Each face's part of a run, where the face lies laid out.
    const int32_t faces = FSource.Height / FLaidOut.Height;
    for (const TRect& run : runs) {
        const TRect pixels = Intersect({run.Left * kTile, run.Top * kTile, run.Right * kTile, run.Bottom * kTile},
                                       {0, 0, FSource.Width, FSource.Height});
        for (int32_t face = 0; face < faces; ++face) {
            const int32_t top = face * FLaidOut.Height;
            const TRect laidOut =
                Intersect(pixels, {0, top, FSource.Width, top + FLaidOut.Height}).Offset(face * FSource.Width, -top);
            const TRect reached = Intersect(FScaler.Reach(laidOut), FShown);
            if (!reached.IsEmpty()) FWritten.push_back(reached);
        }
    }
}

// Rectangles joined wherever one rectangle around both takes no more pixels
// than the two, so that what overlaps is resampled once.
void TScaledView::MergeWritten() {
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < FWritten.size() && !merged; ++i) {
            for (size_t j = i + 1; j < FWritten.size() && !merged; ++j) {
                const TRect both = Union(FWritten[i], FWritten[j]);
                if (Area(both) > Area(FWritten[i]) + Area(FWritten[j])) continue;
                FWritten[i] = both;
                FWritten.erase(FWritten.begin() + static_cast<ptrdiff_t>(j));
                merged = true;
            }
        }
    }
}

// A pixel of the target turned upright, in the physical target: with the
// panel turned a quarter clockwise, the physical left edge is the viewer's top.
TPoint TScaledView::Turned(TPoint upright) const {
    const int32_t right = FUpright.Width - 1, bottom = FUpright.Height - 1;
    switch (FRotation) {
        case TRotation::Quarter:
            return {upright.Y, right - upright.X};
        case TRotation::Half:
            return {right - upright.X, bottom - upright.Y};
        case TRotation::ThreeQuarters:
            return {bottom - upright.Y, upright.X};
        case TRotation::Upright:
            break;
    }
    return upright;
}

TRect TScaledView::Turned(const TRect& upright) const {
    if (upright.IsEmpty()) return {};
    const TPoint a = Turned(TPoint{upright.Left, upright.Top}),
                 b = Turned(TPoint{upright.Right - 1, upright.Bottom - 1});
    return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1};
}

// Where `part` of the scaled meter lands in the target: its top left pixel
// turned, and the steps that turned pixels to its right and below take.
TLanding TScaledView::Landing(uint8_t* target, int32_t targetStride, const TRect& part) const {
    const TPoint first{FPlacement.Meter.Left + part.Left, FPlacement.Meter.Top + part.Top};
    const auto offset = [&](TPoint upright) {
        const TPoint p = Turned(upright);
        return ptrdiff_t{p.Y} * targetStride + ptrdiff_t{p.X} * ptrdiff_t{kPixel};
    };
    const ptrdiff_t at = offset(first);
    return {target + at, offset({first.X + 1, first.Y}) - at, offset({first.X, first.Y + 1}) - at};
}

TPoint TScaledView::Map(TPoint source) const {
    const int32_t face = source.Y / FLaidOut.Height;
    const TPoint laidOut{source.X + face * FSource.Width, source.Y - face * FLaidOut.Height};
    const TRect& meter = FPlacement.Meter;
    return Turned(TPoint{meter.Left + static_cast<int32_t>((laidOut.X + 0.5) * meter.Width() / FLaidOut.Width),
                         meter.Top + static_cast<int32_t>((laidOut.Y + 0.5) * meter.Height() / FLaidOut.Height)});
}

}  // namespace bvm::host
