#include "tools/host/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace bvm::host {
namespace {

constexpr size_t kPixel = 4;
constexpr double kLanczosLobes = 3.0;
// A line of the processor's cache, and the rows gathered for a target
// turned a quarter: as many as a column's run needs to fill a line.
constexpr uintptr_t kLine = 64;
constexpr int32_t kBlockRows = kLine / kPixel;

double Lanczos(double x) {
    if (x == 0) return 1;
    if (std::abs(x) >= kLanczosLobes) return 0;
    const double px = std::numbers::pi * x;
    return kLanczosLobes * std::sin(px) * std::sin(px / kLanczosLobes) / (px * px);
}

// The weights of one scaled pixel, from source pixel `first` on: shares of
// `total`, rounded to fixed point so that they add up to exactly 1 (a
// constant area stays exactly its colour), without zeros at the end. Zeros
// at the start stay, so that the first source pixel read never goes back
// from one scaled pixel to the next.
struct TTaps {
    int32_t First;
    std::vector<int32_t> Weights;
};

TTaps Quantised(int32_t first, const std::vector<double>& shares, double total) {
    TTaps taps{first, {}};
    int32_t sum = 0;
    for (double share : shares) {
        taps.Weights.push_back(static_cast<int32_t>(std::lround(share / total * kWeightOne)));
        sum += taps.Weights.back();
    }
    *std::max_element(taps.Weights.begin(), taps.Weights.end()) += kWeightOne - sum;
    while (taps.Weights.back() == 0) taps.Weights.pop_back();
    return taps;
}

// Enlarging: scaled pixel j covers source pixels in proportion to their
// overlap. In units where a source pixel is `scaled` long and a scaled one
// `source` long, every boundary is a whole number, so the weights are
// exact and the same on every platform.
TTaps Box(int64_t j, int64_t source, int64_t scaled) {
    const int64_t from = j * source, to = (j + 1) * source;
    const int64_t first = from / scaled, last = (to - 1) / scaled;
    std::vector<double> overlaps;
    for (int64_t i = first; i <= last; ++i)
        overlaps.push_back(static_cast<double>(std::min((i + 1) * scaled, to) - std::max(i * scaled, from)));
    return Quantised(static_cast<int32_t>(first), overlaps, static_cast<double>(source));
}

// Reducing: the Lanczos filter stretched over the scaled pixel's footprint,
// cut at the picture's edges.
TTaps Reduced(int32_t j, int32_t source, int32_t scaled) {
    const double factor = static_cast<double>(scaled) / source;
    const double centre = (j + 0.5) / factor, support = kLanczosLobes / factor;
    const int32_t first = std::max(0, static_cast<int32_t>(std::floor(centre - support)));
    const int32_t end = std::min(source, static_cast<int32_t>(std::ceil(centre + support)));
    std::vector<double> shares;
    double total = 0;
    for (int32_t i = first; i < end; ++i) {
        shares.push_back(Lanczos((i + 0.5 - centre) * factor));
        total += shares.back();
    }
    return Quantised(first, shares, total);
}

}  // namespace

TScaler::TAxis::TAxis(int32_t source, int32_t scaled) : Reach(static_cast<size_t>(source), TSpan{scaled, 0}) {
    std::vector<TTaps> all;
    for (int32_t j = 0; j < scaled; ++j) {
        all.push_back(scaled >= source ? Box(j, source, scaled) : Reduced(j, source, scaled));
        Taps = std::max(Taps, static_cast<int32_t>(all.back().Weights.size()));
    }
    Weights.assign(all.size() * static_cast<size_t>(Taps), 0);
    for (int32_t j = 0; j < scaled; ++j) {
        const TTaps& taps = all[static_cast<size_t>(j)];
        const auto count = static_cast<int32_t>(taps.Weights.size());
        First.push_back(taps.First);
        Count.push_back(count);
        for (int32_t k = 0; k < count; ++k) {
            Weights[static_cast<size_t>(j) * Taps + k] = static_cast<int16_t>(taps.Weights[static_cast<size_t>(k)]);
            TSpan& reach = Reach[static_cast<size_t>(taps.First + k)];
            reach.First = std::min(reach.First, j);
            reach.End = std::max(reach.End, j + 1);
        }
    }
}

bool TScaler::TAxis::Identity() const { return First.size() == Reach.size(); }

TScaler::TScaler(TSize source, TSize scaled, const TRowKernels& kernels)
    : FX(source.Width, scaled.Width),
      FY(source.Height, scaled.Height),
      FIdentity(FX.Identity() && FY.Identity()),
      FKernels(kernels),
      FRing(FIdentity ? 0 : static_cast<size_t>(FY.Taps) * static_cast<size_t>(scaled.Width) * kPixel),
      FRows(static_cast<size_t>(FY.Taps)),
      FBlock(static_cast<size_t>(kBlockRows) * static_cast<size_t>(scaled.Width) * kPixel) {}

void TScaler::Scale(const uint8_t* source, int32_t sourceStride, const TRect& area, uint8_t* target,
                    int32_t targetStride, TPixelOrder order) {
    Scale(source, sourceStride, area, {target, kPixel, targetStride}, order);
}

void TScaler::Scale(const uint8_t* source, int32_t sourceStride, const TRect& area, const TLanding& target,
                    TPixelOrder order) {
    if (area.IsEmpty()) return;
    const int32_t width = area.Width();
    const auto sourceRow = [&](int32_t y) { return source + ptrdiff_t{y} * sourceStride; };
    // Upright or turned a half, each scaled row is written in its place,
    // reversed when turned. Turned a quarter, rows run along the target's
    // columns: they are gathered, as many as keep each column's run in one
    // line of the target's memory, and written a block at a time, so that
    // each line is written whole, at once.
    const bool reversed = target.Across == -ptrdiff_t{kPixel};
    const bool columns = !reversed && target.Across != ptrdiff_t{kPixel};
    const auto landing = [&](int32_t y) {
        return reinterpret_cast<uintptr_t>(target.First) +
               static_cast<uintptr_t>(ptrdiff_t{y - area.Top} * target.Down);
    };
    int32_t gatheredFrom = area.Top;
    const auto targetRow = [&](int32_t y) {
        if (columns) return FBlock.data() + static_cast<size_t>(y - gatheredFrom) * size_t(width) * kPixel;
        return target.First + ptrdiff_t{y - area.Top} * target.Down - (reversed ? ptrdiff_t{width - 1} * kPixel : 0);
    };
    const auto rowDone = [&](int32_t y) {
        if (!columns) return;
        if (y + 1 - gatheredFrom < kBlockRows && landing(y) / kLine == landing(y + 1) / kLine && y + 1 < area.Bottom)
            return;
        FKernels.Columns(FBlock.data(), y + 1 - gatheredFrom, width,
                         target.First + ptrdiff_t{gatheredFrom - area.Top} * target.Down, target.Across, target.Down);
        gatheredFrom = y + 1;
    };
    if (FIdentity) {
        for (int32_t y = area.Top; y < area.Bottom; ++y) {
            FKernels.Copy(sourceRow(y) + area.Left * kPixel, targetRow(y), width, order, reversed);
            rowDone(y);
        }
        return;
    }
    const size_t ringStride = static_cast<size_t>(Scaled().Width) * kPixel;
    const auto ringRow = [&](int32_t y) { return FRing.data() + static_cast<size_t>(y % FY.Taps) * ringStride; };
    // Scaled rows read source rows in order, each at most FY.Taps at once:
    // each source row is scaled across once and kept while rows read it.
    int32_t scaledUpTo = FY.First[static_cast<size_t>(area.Top)];
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        const int32_t first = FY.First[static_cast<size_t>(y)], count = FY.Count[static_cast<size_t>(y)];
        for (int32_t row = std::max(scaledUpTo, first); row < first + count; ++row)
            FKernels.Horizontal(sourceRow(row), FX.First.data() + area.Left, FX.Count.data() + area.Left,
                                FX.Weights.data() + static_cast<size_t>(area.Left) * FX.Taps, FX.Taps, ringRow(row),
                                width);
        scaledUpTo = std::max(scaledUpTo, first + count);
        for (int32_t k = 0; k < count; ++k) FRows[static_cast<size_t>(k)] = ringRow(first + k);
        FKernels.Vertical(FRows.data(), FY.Weights.data() + static_cast<size_t>(y) * FY.Taps, count, targetRow(y),
                          width, order, reversed);
        rowDone(y);
    }
}

TRect TScaler::Reach(const TRect& part) const {
    const auto span = [](const TAxis& axis, int32_t from, int32_t to) {
        TAxis::TSpan reach{static_cast<int32_t>(axis.First.size()), 0};
        for (int32_t i = std::max(from, 0); i < std::min(to, static_cast<int32_t>(axis.Reach.size())); ++i) {
            reach.First = std::min(reach.First, axis.Reach[static_cast<size_t>(i)].First);
            reach.End = std::max(reach.End, axis.Reach[static_cast<size_t>(i)].End);
        }
        return reach;
    };
    const TAxis::TSpan x = span(FX, part.Left, part.Right), y = span(FY, part.Top, part.Bottom);
    return {x.First, y.First, x.End, y.End};
}

}  // namespace bvm::host
