#pragma once
// Frames enlarged for large videos and pictures. The plug-in always draws at
// its own size, as in the player; the preview enlarges what it drew.

#include <cstdint>
#include <memory>
#include <vector>

struct SwsContext;

namespace bvm::preview {

class TZoom {
public:
    // Frames of width x height enlarged by `factor`; raises std::runtime_error
    // if the scaler cannot be made.
    TZoom(int32_t width, int32_t height, double factor);
    ~TZoom();
    TZoom(const TZoom&) = delete;
    TZoom& operator=(const TZoom&) = delete;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // An opaque frame (blue, green, red, alpha, top row first) enlarged;
    // valid until the next call.
    const uint8_t* Enlarge(const uint8_t* bgra);

    // The enlarged size of one side.
    static int32_t Side(int32_t side, double factor);

private:
    struct TFree {
        void operator()(SwsContext* context) const;
    };
    int32_t FSourceWidth;
    int32_t FSourceHeight;
    int32_t FWidth;
    int32_t FHeight;
    std::unique_ptr<SwsContext, TFree> FScaler;
    std::vector<uint8_t> FPicture;
};

}  // namespace bvm::preview
