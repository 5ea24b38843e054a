/*
 * Decodes a PNG with stb_image, forcing four channels, into TPngPixels; every failure throws one
 * status. stb_image reports no colour type or depth, so Rgba8 is read from the IHDR bytes at fixed
 * offsets in the file.
 */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#include <stb_image.h>

#include <cstring>
#include <memory>

#include "platform/errors.h"
#include "platform/portable/png_decoding.h"

namespace bvm::portable {
namespace {

// stb_image tells success or failure alone; one status for every failure.
constexpr int kDecodingFailed = 1;
constexpr size_t kHeaderEnd = 26;    // signature, IHDR length and type, width, height, depth, colour type
constexpr size_t kBitDepthAt = 24;
constexpr size_t kColourTypeAt = 25;
constexpr uint8_t kTruecolourAlpha = 6;
constexpr int kChannels = 4;

struct TFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

TPngPixels DecodePng(std::span<const uint8_t> data) {
    int width = 0, height = 0, channels = 0;
    // The deleter frees stb_image's pixels on every path, including the throw just below.
    const std::unique_ptr<stbi_uc, TFree> pixels(
        stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels, kChannels));
    // The length check keeps the reads of data[24] and data[25] inside the buffer.
    if (!pixels || data.size() < kHeaderEnd) throw EGdipException(kDecodingFailed);
    TPngPixels image;
    image.Width = width;
    image.Height = height;
    // The size is 4 bytes per pixel because decoding forced kChannels; the `channels` value, which
    // is the file's own count, is not used.
    image.Rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * kChannels);
    std::memcpy(image.Rgba.data(), pixels.get(), image.Rgba.size());
    image.Rgba8 = data[kColourTypeAt] == kTruecolourAlpha && data[kBitDepthAt] == 8;
    return image;
}

}  // namespace bvm::portable
