/*
 * Plain value types with defaulted equality. Width and Height come out negative for an inverted
 * rectangle, which IsEmpty and the rect form of Contains treat as empty.
 */
#pragma once
// Points, sizes and rectangles in pixels; rectangles exclude their right and bottom.

#include <cstdint>

namespace bvm {

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int32_t Width = 0;
    int32_t Height = 0;
    friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    constexpr int32_t Width() const { return Right - Left; }
    constexpr int32_t Height() const { return Bottom - Top; }
    constexpr TRect Offset(int32_t dx, int32_t dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
    constexpr bool IsEmpty() const { return Left >= Right || Top >= Bottom; }
    // A point on the right or bottom edge is outside: with Right 10, x = 10 gives false.
    constexpr bool Contains(int32_t x, int32_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    // Whether `inner` lies inside, edges included; an empty one does not.
    constexpr bool Contains(const TRect& inner) const {
        return !inner.IsEmpty() && inner.Left >= Left && inner.Top >= Top && inner.Right <= Right &&
               inner.Bottom <= Bottom;
    }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

// Takes the larger left and top and the smaller right and bottom. {0,0,10,10} with {5,5,20,20}
// gives {5,5,10,10}; disjoint rectangles such as {0,0,5,5} with {10,10,20,20} give {10,10,5,5},
// which is empty.
constexpr TRect Intersect(const TRect& a, const TRect& b) {
    return {a.Left > b.Left ? a.Left : b.Left, a.Top > b.Top ? a.Top : b.Top, a.Right < b.Right ? a.Right : b.Right,
            a.Bottom < b.Bottom ? a.Bottom : b.Bottom};
}

}  // namespace bvm
