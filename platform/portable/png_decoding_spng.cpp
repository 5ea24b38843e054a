/*
 * Decodes a PNG buffer with libspng into 8-bit RGBA whatever the file's colour type and depth,
 * applying tRNS transparency as alpha. Each nonzero library status is thrown as EGdipException,
 * and the deleter frees the context on every path, the throws included. Rgba8 comes from the
 * header, so it tells what the file held, not what was decoded.
 */
#include <spng.h>

#include <memory>

#include "platform/errors.h"
#include "platform/portable/png_decoding.h"

namespace bvm::portable {
namespace {

struct TContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

void Check(int status) {
    if (status != 0) throw EGdipException(status);
}

}  // namespace

TPngPixels DecodePng(std::span<const uint8_t> data) {
    const std::unique_ptr<spng_ctx, TContextDeleter> context(spng_ctx_new(0));
    if (!context) throw EGdipException(SPNG_EMEM);
    Check(spng_set_png_buffer(context.get(), data.data(), data.size()));
    spng_ihdr header{};
    Check(spng_get_ihdr(context.get(), &header));
    size_t bytes = 0;
    Check(spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &bytes));
    TPngPixels image;
    // The buffer is sized by the library for RGBA8 before decoding, so the decode writes exactly
    // that many bytes.
    image.Rgba.resize(bytes);
    Check(spng_decode_image(context.get(), image.Rgba.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
    image.Width = static_cast<int32_t>(header.width);
    image.Height = static_cast<int32_t>(header.height);
    image.Rgba8 = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA && header.bit_depth == 8;
    return image;
}

}  // namespace bvm::portable
