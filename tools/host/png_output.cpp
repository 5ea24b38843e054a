/*
 * Converts a BGRA frame to packed RGB, encodes it as PNG in memory, and writes the bytes through
 * the pending file's descriptor.
 */
#include "tools/host/png_output.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "artwork/png_encoder.h"

namespace bvm::host {

void WritePng(const TPendingFile& output, const uint8_t* bgra, int32_t width, int32_t height) {
    const std::string& path = output.Path();
    // Alpha is dropped and red and blue trade places: B,G,R,A = 10,20,30,255 becomes 30,20,10.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
        rgb[3 * i] = bgra[4 * i + 2];
        rgb[3 * i + 1] = bgra[4 * i + 1];
        rgb[3 * i + 2] = bgra[4 * i];
    }
    const std::vector<uint8_t> png = EncodePng(width, height, 3, rgb);
    // pwrite at explicit offsets, resumed after a short write and retried on EINTR, so the
    // descriptor's own position is never relied on.
    for (size_t written = 0; written < png.size();) {
        const ssize_t n =
            pwrite(output.Descriptor(), png.data() + written, png.size() - written, static_cast<off_t>(written));
        if (n > 0)
            written += static_cast<size_t>(n);
        else if (errno != EINTR)
            throw std::runtime_error("cannot write " + path + ": " + SystemError());
    }
}

}  // namespace bvm::host
