/*
 * Scales each drawn frame through one scaled view into a single buffer of the scaled size, which
 * every call reuses.
 */
#include "tools/preview/zoom.h"

namespace bvm::preview {
namespace {

constexpr int32_t kBytesPerPixel = 4;

}  // namespace

TZoom::TZoom(int32_t width, int32_t height, double factor)
    : FSourceWidth(width),
      FSize{Side(width, factor), Side(height, factor)},
      FView({width, height}, FSize, {factor}),
      FPicture(static_cast<size_t>(FSize.Width) * static_cast<size_t>(FSize.Height) * kBytesPerPixel) {}

const uint8_t* TZoom::Scale(const uint8_t* bgra) {
    // Row strides are in bytes, four per pixel: a source row 300 pixels wide spans 1200 bytes.
    FView.Update(bgra, FSourceWidth * kBytesPerPixel, FPicture.data(), FSize.Width * kBytesPerPixel);
    return FPicture.data();
}

}  // namespace bvm::preview
