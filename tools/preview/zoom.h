#pragma once
// Frames scaled for large (or small) videos and pictures. The plug-in always
// draws at its own size, as in the player; the preview scales what it drew
// with the hosts' one scaler, so that the live meter's window at a factor
// shows exactly the frames written at that zoom.

#include <cstdint>
#include <vector>

#include "tools/host/scaled_view.h"

namespace bvm::preview {

class TZoom {
public:
    // Frames of width x height scaled by `factor`.
    TZoom(int32_t width, int32_t height, double factor);

    int32_t Width() const { return FSize.Width; }
    int32_t Height() const { return FSize.Height; }
    // A frame (blue, green, red, alpha, top row first) scaled, opaque;
    // valid until the next call.
    const uint8_t* Scale(const uint8_t* bgra);

    // The scaled size of one side.
    static int32_t Side(int32_t side, double factor) { return host::ScaledSide(side, factor); }

private:
    int32_t FSourceWidth;
    TSize FSize;
    // Each frame rescales only what differs from the one before.
    host::TScaledView FView;
    std::vector<uint8_t> FPicture;
};

}  // namespace bvm::preview
