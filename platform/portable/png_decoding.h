#pragma once
// A PNG decoded to straight 8-bit RGBA by the decoding library of the build:
// libspng natively, stb_image (from the emscripten toolchain) on the web.

#include <cstdint>
#include <span>
#include <vector>

namespace bvm::portable {

struct TPngPixels {
    std::vector<uint8_t> Rgba;  // red, green, blue, alpha; rows from the top
    int32_t Width = 0;
    int32_t Height = 0;
    bool Rgba8 = false;  // the file itself holds 8-bit RGBA
};

// Raises EGdipException with the library's status code.
TPngPixels DecodePng(std::span<const uint8_t> data);

}  // namespace bvm::portable
