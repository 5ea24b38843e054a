#include "tools/preview/zoom.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <stdexcept>

namespace bvm::preview {
namespace {

// Lanczos keeps the segments' edges and the lettering sharp where bilinear
// and bicubic blur them; every channel is scaled on its own, at full resolution.
constexpr int kFilter = SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
constexpr int kBytesPerPixel = 4;

}  // namespace

void TZoom::TFree::operator()(SwsContext* context) const { sws_freeContext(context); }

int32_t TZoom::Side(int32_t side, double factor) { return static_cast<int32_t>(std::lround(side * factor)); }

TZoom::TZoom(int32_t width, int32_t height, double factor)
    : FSourceWidth(width), FSourceHeight(height), FWidth(Side(width, factor)), FHeight(Side(height, factor)) {
    FScaler.reset(sws_getContext(width, height, AV_PIX_FMT_BGRA, FWidth, FHeight, AV_PIX_FMT_BGRA, kFilter, nullptr,
                                 nullptr, nullptr));
    if (!FScaler)
        throw std::runtime_error("cannot enlarge frames of " + std::to_string(width) + "x" + std::to_string(height) +
                                 " to " + std::to_string(FWidth) + "x" + std::to_string(FHeight));
    FPicture.resize(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) * kBytesPerPixel);
}

TZoom::~TZoom() = default;

const uint8_t* TZoom::Enlarge(const uint8_t* bgra) {
    const uint8_t* source[] = {bgra};
    const int sourceStride[] = {FSourceWidth * kBytesPerPixel};
    uint8_t* target[] = {FPicture.data()};
    const int targetStride[] = {FWidth * kBytesPerPixel};
    sws_scale(FScaler.get(), source, sourceStride, 0, FSourceHeight, target, targetStride);
    return FPicture.data();
}

}  // namespace bvm::preview
