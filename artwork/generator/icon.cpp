#include "artwork/generator/icon.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bvm {
namespace {

constexpr int32_t kIconSide = 256;
constexpr double kCornerRadius = 14;
// Coverage of a pixel by the rounded rectangle, sampled on a grid this fine.
constexpr int kCoverageSamples = 4;

// How much of each source pixel falls into each target pixel along one side,
// for an area-weighted reduction from `from` to `to` pixels.
struct TWeight {
    int32_t Source;
    double Share;
};

std::vector<std::vector<TWeight>> Weights(int32_t from, int32_t to) {
    const double scale = double(from) / to;
    std::vector<std::vector<TWeight>> weights(static_cast<size_t>(to));
    for (int32_t t = 0; t < to; ++t) {
        const double start = t * scale, end = (t + 1) * scale;
        for (int32_t s = int32_t(start); s < std::min<double>(from, std::ceil(end)); ++s) {
            const double share = (std::min(end, s + 1.0) - std::max(start, double(s))) / scale;
            if (share > 0) weights[size_t(t)].push_back({s, share});
        }
    }
    return weights;
}

// Inside the rectangle with rounded corners of this size, for a point.
bool Inside(double x, double y, double width, double height) {
    const double cx = std::clamp(x, kCornerRadius, width - kCornerRadius);
    const double cy = std::clamp(y, kCornerRadius, height - kCornerRadius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kCornerRadius * kCornerRadius;
}

}  // namespace

TImage PaintIcon(const TImage& litPicture) {
    const int32_t width = kIconSide;
    const int32_t height = int32_t(std::lround(double(litPicture.Height) * kIconSide / litPicture.Width));
    const int32_t top = (kIconSide - height) / 2;
    const auto across = Weights(litPicture.Width, width), down = Weights(litPicture.Height, height);

    TImage icon(kIconSide, kIconSide, 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            double sum[3] = {0, 0, 0};
            for (const TWeight& row : down[size_t(y)])
                for (const TWeight& column : across[size_t(x)]) {
                    const uint8_t* p = litPicture.At(column.Source, row.Source);
                    for (int c = 0; c < 3; ++c) sum[c] += p[c] * row.Share * column.Share;
                }
            int inside = 0;
            for (int sy = 0; sy < kCoverageSamples; ++sy)
                for (int sx = 0; sx < kCoverageSamples; ++sx)
                    inside += Inside(x + (sx + 0.5) / kCoverageSamples, y + (sy + 0.5) / kCoverageSamples, width,
                                     height);
            uint8_t* out = icon.At(x, top + y);
            for (int c = 0; c < 3; ++c) out[c] = uint8_t(std::lround(std::clamp(sum[c], 0.0, 255.0)));
            out[3] = uint8_t(std::lround(255.0 * inside / (kCoverageSamples * kCoverageSamples)));
        }
    return icon;
}

}  // namespace bvm
