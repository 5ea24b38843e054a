/*
 * Reads the programs' PNG snapshots into TImage's blue-green-red byte order and finds meter
 * segments in such pictures. SegmentCentre centres the meter's background in the picture and
 * offsets into a face and a segment. Lit tests the brightness there, and LitRange scans every
 * segment of a face with it. SameColours compares two pictures channel by channel.
 */
#include "tests/support/meter_image.h"

#include <spng.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "artwork/geometry.h"
#include "tests/support/png_reader.h"

namespace bvm::test {
namespace {

constexpr int kLitBrightness = 300;  // red + green + blue: lit centres 460 and more, unlit ones up to 175

}  // namespace

TImage ReadSnapshot(const std::filesystem::path& path) {
    const TPng png = ReadPng(path);
    if (png.ColourType != SPNG_COLOR_TYPE_TRUECOLOR || png.BitDepth != 8)
        throw std::runtime_error(path.string() + " is not an 8-bit RGB picture");
    TImage image{static_cast<int32_t>(png.Width), static_cast<int32_t>(png.Height), png.Rgba};
    // Swapping bytes 0 and 2 of each 4-byte pixel turns red-first order into blue-first order and
    // leaves the fourth byte in place.
    for (size_t i = 0; i < image.Bgra.size(); i += 4) std::swap(image.Bgra[i], image.Bgra[i + 2]);
    return image;
}

// Integer division centres the background: a picture 3 pixels wider than kBackgroundWidth puts it
// at x 1. Faces stack downwards, so face f starts f * kFaceHeight below the background's top. The
// segment's face coordinates are rounded to whole pixels.
std::pair<int32_t, int32_t> SegmentCentre(int32_t width, int32_t height, int face, int32_t n) {
    return {(width - kBackgroundWidth) / 2 + static_cast<int32_t>(std::lround(Segment(n).FaceX)),
            (height - kBackgroundHeight) / 2 + face * kFaceHeight + static_cast<int32_t>(std::lround(Segment(n).FaceY))};
}

// Only the sum of the three channels counts, so the order of blue and red does not matter here.
bool Bright(const uint8_t* pixel) { return pixel[0] + pixel[1] + pixel[2] > kLitBrightness; }

bool Lit(const TImage& image, int face, int32_t n) {
    const auto [x, y] = SegmentCentre(image.Width, image.Height, face, n);
    return Bright(image.At(x, y));
}

std::pair<int32_t, int32_t> LitRange(const TImage& image, int face) {
    int32_t low = 0, high = 0;
    // Segments are numbered from 1, so 0 can stand for none found yet. The range runs from the
    // first lit segment to the last one, even if unlit segments lie between them.
    for (int32_t n = 1; n <= kSegmentCount; ++n)
        if (Lit(image, face, n)) {
            if (!low) low = n;
            high = n;
        }
    return {low, high};
}

bool SameColours(const TImage& a, const TImage& b, int tolerance) {
    if (a.Width != b.Width || a.Height != b.Height || a.Bgra.size() != b.Bgra.size()) return false;
    for (size_t i = 0; i < a.Bgra.size(); ++i)
        if (i % 4 != 3 && std::abs(a.Bgra[i] - b.Bgra[i]) > tolerance) return false;
    return true;
}

}  // namespace bvm::test
