/*
 * Puts the upright strip or clock picture on a physical target, turned as it is mounted. Place
 * clips the spot to the target turned upright and marks the whole picture stale. Changed grows one
 * stale box for each buffer. Write copies a buffer's box by mapping upright pixels through the
 * turn, and returns the target rectangle it touched. Until Place gives a non-empty spot, Write
 * writes nothing.
 */
#include "tools/live/screen/panel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace bvm::live {
namespace {

constexpr size_t kPixel = 4;

bool QuarterTurn(host::TRotation rotation) {
    return rotation == host::TRotation::Quarter || rotation == host::TRotation::ThreeQuarters;
}

}  // namespace

void TPanel::Place(TSize target, host::TRotation rotation, const TRect& where) {
    // The spot is given in the target turned upright, so a quarter turn swaps the sides: a
    // 1920x1080 target turned a quarter is placed within 1080x1920.
    const TSize upright = QuarterTurn(rotation) ? TSize{target.Height, target.Width} : target;
    const TRect placed = Intersect(where, {0, 0, upright.Width, upright.Height});
    // The same place and turn keep the picture and the stale boxes as they are.
    if (target == FTarget && rotation == FRotation && placed == FWhere) return;
    FTarget = target;
    FRotation = rotation;
    FWhere = placed;
    const TSize size{FWhere.Width(), FWhere.Height()};
    // Only a new size drops the picture, which then starts black; a picture of the same size moved
    // elsewhere keeps what was drawn.
    if (size != FImage.Size) {
        FImage.Resize(size);
        std::fill(FImage.Pixels.begin(), FImage.Pixels.end(), uint8_t{0});
    }
    // The whole picture is stale in every buffer, since the place or the turn moved under it.
    Changed({0, 0, size.Width, size.Height});
}

void TPanel::Changed(const TRect& part) {
    const TRect clipped = Intersect(part, {0, 0, FImage.Size.Width, FImage.Size.Height});
    if (clipped.IsEmpty()) return;
    // Each buffer's box grows to the bounding box of all changes since that buffer was last
    // written. A frame that writes one buffer therefore leaves the other buffer's box still
    // covering the change.
    for (TRect& stale : FStale)
        stale = stale.IsEmpty() ? clipped
                                : TRect{std::min(stale.Left, clipped.Left), std::min(stale.Top, clipped.Top),
                                        std::max(stale.Right, clipped.Right), std::max(stale.Bottom, clipped.Bottom)};
}

TRect TPanel::Write(uint8_t* pixels, int32_t stride, size_t buffer, bool whole) {
    if (FWhere.IsEmpty()) return {};
    // With `whole` the entire picture is written. Either way this buffer's box is cleared.
    const TRect part = whole ? TRect{0, 0, FImage.Size.Width, FImage.Size.Height} : FStale[buffer];
    FStale[buffer] = {};
    if (part.IsEmpty()) return {};
    const TSize upright = QuarterTurn(FRotation) ? TSize{FTarget.Height, FTarget.Width} : FTarget;
    // An upright pixel's place in the target, as the scaled view turns it.
    const auto turned = [&](int32_t x, int32_t y) -> TPoint {
        const int32_t right = upright.Width - 1, bottom = upright.Height - 1;
        switch (FRotation) {
            case host::TRotation::Quarter:
                // For example, with the upright target 1080 wide, upright (0, 0) lands at (0,
                // 1079).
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
    const TRect shown = part.Offset(FWhere.Left, FWhere.Top);
    const auto at = [&](TPoint p) { return ptrdiff_t{p.Y} * stride + ptrdiff_t{p.X} * ptrdiff_t{kPixel}; };
    const TPoint first = turned(shown.Left, shown.Top);
    const ptrdiff_t start = at(first);
    // The turn is linear, so the byte steps for one upright pixel right and one down are the same
    // everywhere. They are found from the first pixel's two neighbours.
    const ptrdiff_t across = at(turned(shown.Left + 1, shown.Top)) - start;
    const ptrdiff_t down = at(turned(shown.Left, shown.Top + 1)) - start;
    const size_t rowBytes = size_t(part.Width()) * kPixel;
    const auto from = [&](int32_t x, int32_t y) {
        return FImage.Pixels.data() +
               (size_t(part.Top + y) * size_t(FImage.Size.Width) + size_t(part.Left + x)) * kPixel;
    };
    // Only upright gives a step of plus four across, so each upright row is copied with one
    // memcpy.
    if (across == ptrdiff_t{kPixel}) {
        for (int32_t y = 0; y < part.Height(); ++y)
            std::memcpy(pixels + start + ptrdiff_t{y} * down, from(0, y), rowBytes);
    } else if (std::abs(down) == ptrdiff_t{kPixel}) {
        // Turned a quarter: an upright column is a row of the target,
        // written along it.
        for (int32_t x = 0; x < part.Width(); ++x) {
            uint8_t* to = pixels + start + ptrdiff_t{x} * across;
            for (int32_t y = 0; y < part.Height(); ++y, to += down) std::memcpy(to, from(x, y), kPixel);
        }
    } else {
        // Half turned: each row is written backwards, one pixel at a time.
        for (int32_t y = 0; y < part.Height(); ++y) {
            uint8_t* to = pixels + start + ptrdiff_t{y} * down;
            for (int32_t x = 0; x < part.Width(); ++x, to += across) std::memcpy(to, from(x, y), kPixel);
        }
    }
    // The far corner and the first bound the rectangle written, whatever the turn. For example,
    // upright 10x5 at the origin gives {0, 0, 10, 5}.
    const TPoint last = turned(shown.Right - 1, shown.Bottom - 1);
    return {std::min(first.X, last.X), std::min(first.Y, last.Y), std::max(first.X, last.X) + 1,
            std::max(first.Y, last.Y) + 1};
}

}  // namespace bvm::live
