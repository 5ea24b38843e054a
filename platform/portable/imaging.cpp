/*
 * Wraps the portable PNG decoder behind TDecodedImage. The constructor decodes at once and keeps
 * straight RGBA, the size, and a format that is ARGB32 only for files holding 8-bit RGBA; decoding
 * errors leave the constructor as DecodePng's exception. CopyPixelsTo and DrawTo both write into a
 * surface of exactly the same size, swapping red and blue into the surface's order. CopyPixelsTo
 * refuses any other format, while DrawTo does not check it. The constructor ignores its bool
 * argument.
 */
#include "platform/imaging.h"

#include <memory>
#include <vector>

#include "platform/graphics.h"
#include "platform/portable/png_decoding.h"

namespace bvm {

// Every PNG decodes to straight 8-bit RGBA; only an 8-bit RGBA file keeps
// its alpha, as the imaging library on Windows does.
struct TDecodedImage::TImpl {
    std::vector<uint8_t> Rgba;
    int32_t Width = 0;
    int32_t Height = 0;
    TPixelFormat Format = TPixelFormat::Other;
};

TDecodedImage::TDecodedImage(std::span<const uint8_t> data, bool) : FImpl(std::make_unique<TImpl>()) {
    portable::TPngPixels image = portable::DecodePng(data);
    FImpl->Rgba = std::move(image.Rgba);
    FImpl->Width = image.Width;
    FImpl->Height = image.Height;
    FImpl->Format = image.Rgba8 ? TPixelFormat::ARGB32 : TPixelFormat::Other;
}

TDecodedImage::~TDecodedImage() = default;

int32_t TDecodedImage::Width() const { return FImpl->Width; }
int32_t TDecodedImage::Height() const { return FImpl->Height; }
TPixelFormat TDecodedImage::Format() const { return FImpl->Format; }

namespace {

// Red, green, blue, alpha into the surface's blue, green, red, alpha.
void CopySwapped(const TDecodedImage::TImpl& image, TACLDib& surface) {
    // The product is taken in size_t, so large dimensions cannot overflow 32 bits.
    const size_t pixels = static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height);
    const uint8_t* from = image.Rgba.data();
    uint8_t* to = surface.Bits();
    // Both sides step 4 bytes per pixel with no row padding, so the surface's rows must be tightly
    // packed.
    for (size_t i = 0; i < pixels; ++i, from += 4, to += 4) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = from[3];
    }
}

// An empty surface or any size mismatch writes nothing, which keeps the copy within the surface's
// bits.
bool Fits(const TDecodedImage::TImpl& image, const TACLDib& surface) {
    return !surface.Empty() && surface.Width() == image.Width && surface.Height() == image.Height;
}

}  // namespace

bool TDecodedImage::CopyPixelsTo(TACLDib& surface) const {
    if (FImpl->Format == TPixelFormat::Other || !Fits(*FImpl, surface)) return false;
    CopySwapped(*FImpl, surface);
    return true;
}

void TDecodedImage::DrawTo(TACLDib& surface) const {
    if (Fits(*FImpl, surface)) CopySwapped(*FImpl, surface);
}

}  // namespace bvm
