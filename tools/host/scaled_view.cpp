#include "tools/host/scaled_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "artwork/geometry.h"

namespace bvm::host {
namespace {

constexpr size_t kPixel = 4;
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
    if (changes == TChanges::MeterDisplays && source == TSize{kBackgroundWidth, kBackgroundHeight}) {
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

uint8_t* PixelAt(uint8_t* pixels, int32_t stride, int32_t x, int32_t y) {
    return pixels + ptrdiff_t{y} * stride + ptrdiff_t{x} * ptrdiff_t{kPixel};
}

void FillBlack(uint8_t* row, int32_t from, int32_t to) {
    for (int32_t x = from; x < to; ++x) std::memcpy(row + size_t(x) * kPixel, kOpaqueBlack, kPixel);
}

}  // namespace

int32_t ScaledSide(int32_t side, double factor) {
    return std::max(int32_t{1}, static_cast<int32_t>(std::lround(side * factor)));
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

TScaledView::TScaledView(TSize source, TSize target, TScale scale, TPixelOrder order, TChanges changes)
    : FSource(source),
      FTarget(target),
      FOrder(order),
      FPlacement(Place(source, target, scale)),
      FShown(Intersect(FPlacement.Meter, TRect{0, 0, target.Width, target.Height})
                 .Offset(-FPlacement.Meter.Left, -FPlacement.Meter.Top)),
      FScaler(source, {FPlacement.Meter.Width(), FPlacement.Meter.Height()}),
      FPrevious(static_cast<size_t>(source.Width) * static_cast<size_t>(source.Height) * kPixel),
      FChanging(ChangingParts(source, changes)),
      FChangedTiles(static_cast<size_t>(Tiles(source.Width)) * static_cast<size_t>(Tiles(source.Height))) {}

const std::vector<TRect>& TScaledView::Update(const uint8_t* frame, int32_t stride, uint8_t* target,
                                              int32_t targetStride) {
    FWritten.clear();
    const TRect whole{0, 0, FTarget.Width, FTarget.Height};
    if (whole.IsEmpty()) return FWritten;
    const TRect& meter = FPlacement.Meter;
    const auto scale = [&](const TRect& part) {
        FScaler.Scale(frame, stride, part, PixelAt(target, targetStride, meter.Left + part.Left, meter.Top + part.Top),
                      targetStride, FOrder);
    };
    if (FWhole) {
        const TRect shown = FShown.Offset(meter.Left, meter.Top);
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
        for (int32_t y = 0; y < FSource.Height; ++y)
            std::memcpy(FPrevious.data() + size_t(y) * size_t(FSource.Width) * kPixel, frame + ptrdiff_t{y} * stride,
                        size_t(FSource.Width) * kPixel);
        FWhole = false;
        FWritten.push_back(whole);
        return FWritten;
    }
    FindChanges(frame, stride);
    MergeWritten();
    for (TRect& part : FWritten) {
        scale(part);
        part = part.Offset(meter.Left, meter.Top);
    }
    return FWritten;
}

// The tiles that differ from the frame shown last, as rectangles of the
// scaled meter that they reach, in FWritten; the frame becomes the last.
void TScaledView::FindChanges(const uint8_t* frame, int32_t stride) {
    const int32_t tilesAcross = Tiles(FSource.Width);
    const size_t rowBytes = size_t(FSource.Width) * kPixel;
    std::fill(FChangedTiles.begin(), FChangedTiles.end(), 0);
    const auto same = FastestRowKernels().Same;
    for (const TRect& part : FChanging) {
        const size_t from = size_t(part.Left) * kPixel, bytes = size_t(part.Width()) * kPixel;
        for (int32_t y = part.Top; y < part.Bottom; ++y) {
            const uint8_t* row = frame + ptrdiff_t{y} * stride;
            uint8_t* previous = FPrevious.data() + size_t(y) * rowBytes;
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
    for (const TRect& run : runs) {
        const TRect pixels = Intersect({run.Left * kTile, run.Top * kTile, run.Right * kTile, run.Bottom * kTile},
                                       {0, 0, FSource.Width, FSource.Height});
        const TRect reached = Intersect(FScaler.Reach(pixels), FShown);
        if (!reached.IsEmpty()) FWritten.push_back(reached);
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

TPoint TScaledView::Map(TPoint source) const {
    const TRect& meter = FPlacement.Meter;
    return {meter.Left + static_cast<int32_t>((source.X + 0.5) * meter.Width() / FSource.Width),
            meter.Top + static_cast<int32_t>((source.Y + 0.5) * meter.Height() / FSource.Height)};
}

}  // namespace bvm::host
