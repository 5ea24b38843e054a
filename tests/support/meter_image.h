#pragma once
// Pictures of the meter as the tests read them, and which of its segments
// are lit in them.

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace bvm::test {

// Blue, green, red and a fourth byte, top row first, as the plug-in draws.
struct TImage {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint8_t> Bgra;
    const uint8_t* At(int32_t x, int32_t y) const { return &Bgra[(static_cast<size_t>(y) * Width + x) * 4]; }
};

// A picture the programs wrote: an 8-bit RGB PNG, as they write them.
// Raises std::runtime_error for any other.
TImage ReadSnapshot(const std::filesystem::path& path);

// Whether a pixel (blue, green, red) is as bright as a lit segment's centre.
bool Bright(const uint8_t* pixel);
// Whether segment n of a face is lit in a picture of the meter drawn in an
// area of the picture's size: its centre is bright, where an unlit slot and
// its neighbours' halos stay dark.
bool Lit(const TImage& image, int face, int32_t n);
// Where the centre of segment n of a face lies in such a picture.
std::pair<int32_t, int32_t> SegmentCentre(int32_t width, int32_t height, int face, int32_t n);
// The lowest and highest segment lit on a face, 0 when none is.
std::pair<int32_t, int32_t> LitRange(const TImage& image, int face);

// Whether two pictures of one size have the same colours; the fourth byte
// does not count.
bool SameColours(const TImage& a, const TImage& b, int tolerance = 0);

}  // namespace bvm::test
