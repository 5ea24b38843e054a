#include "tools/live/screen/panel.h"

#include <algorithm>
#include <cstring>

namespace bvm::live {
namespace {

constexpr size_t kPixel = 4;

bool QuarterTurn(host::TRotation rotation) {
    return rotation == host::TRotation::Quarter || rotation == host::TRotation::ThreeQuarters;
}

}  // namespace

void TPanel::Place(TSize target, host::TRotation rotation, const TRect& where) {
    const TSize upright = QuarterTurn(rotation) ? TSize{target.Height, target.Width} : target;
    const TRect placed = Intersect(where, {0, 0, upright.Width, upright.Height});
    if (target == FTarget && rotation == FRotation && placed == FWhere) return;
    FTarget = target;
    FRotation = rotation;
    FWhere = placed;
    const TSize size{FWhere.Width(), FWhere.Height()};
    if (size != FImage.Size) {
        FImage.Resize(size);
        std::fill(FImage.Pixels.begin(), FImage.Pixels.end(), uint8_t{0});
    }
    Changed();
}

TRect TPanel::Write(uint8_t* pixels, int32_t stride, size_t buffer, bool whole) {
    if (FWhere.IsEmpty() || (!whole && FShown[buffer] == FVersion)) return {};
    FShown[buffer] = FVersion;
    const TSize upright = QuarterTurn(FRotation) ? TSize{FTarget.Height, FTarget.Width} : FTarget;
    // An upright pixel's place in the target, as the scaled view turns it.
    const auto turned = [&](int32_t x, int32_t y) -> TPoint {
        const int32_t right = upright.Width - 1, bottom = upright.Height - 1;
        switch (FRotation) {
            case host::TRotation::Quarter:
                return {y, right - x};
            case host::TRotation::Half:
                return {right - x, bottom - y};
            case host::TRotation::ThreeQuarters:
                return {bottom - y, x};
            case host::TRotation::Upright:
                break;
        }
        return {x, y};
    };
    const auto at = [&](TPoint p) { return ptrdiff_t{p.Y} * stride + ptrdiff_t{p.X} * ptrdiff_t{kPixel}; };
    const TPoint first = turned(FWhere.Left, FWhere.Top);
    const ptrdiff_t start = at(first);
    const ptrdiff_t across = at(turned(FWhere.Left + 1, FWhere.Top)) - start;
    const ptrdiff_t down = at(turned(FWhere.Left, FWhere.Top + 1)) - start;
    const size_t rowBytes = size_t(FImage.Size.Width) * kPixel;
    for (int32_t y = 0; y < FImage.Size.Height; ++y) {
        const uint8_t* from = FImage.Pixels.data() + size_t(y) * rowBytes;
        uint8_t* to = pixels + start + ptrdiff_t{y} * down;
        if (across == ptrdiff_t{kPixel}) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        for (int32_t x = 0; x < FImage.Size.Width; ++x, to += across)
            std::memcpy(to, from + size_t(x) * kPixel, kPixel);
    }
    const TPoint last = turned(FWhere.Right - 1, FWhere.Bottom - 1);
    return {std::min(first.X, last.X), std::min(first.Y, last.Y), std::max(first.X, last.X) + 1,
            std::max(first.Y, last.Y) + 1};
}

}  // namespace bvm::live
