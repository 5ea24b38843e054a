#pragma once
// A picture resampled to another size, with the weights prepared once for
// the pair of sizes. Enlarged, each scaled pixel takes the source pixels it
// covers in proportion (a box filter): at a whole factor every pixel becomes
// a block of its own colour, hard edges stay hard and nothing blurs; between
// whole factors a pixel on a boundary blends its two neighbours, without
// ringing. Reduced, a three-lobed Lanczos filter keeps lettering legible and
// free of aliasing. Every scaled pixel depends on its source pixels alone,
// so that any part of the picture scales to exactly what the whole gives.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rect.h"
#include "tools/host/resampling_rows.h"

namespace bvm::host {

// Where scaled pixels land: pixel (x, y) of an area at First + x * Across +
// y * Down bytes. Upright, Across is a pixel and Down a row of the target;
// on a target turned a half, both go back; turned a quarter, Across is a
// row up or down the target's columns and Down a pixel along its rows.
struct TLanding {
    uint8_t* First;
    ptrdiff_t Across;
    ptrdiff_t Down;
};

class TScaler {
public:
    // Raises std::bad_alloc where the weights or the rows do not fit in memory.
    TScaler(TSize source, TSize scaled, const TRowKernels& kernels = FastestRowKernels());

    TSize Source() const { return {static_cast<int32_t>(FX.Reach.size()), static_cast<int32_t>(FY.Reach.size())}; }
    TSize Scaled() const { return {static_cast<int32_t>(FX.First.size()), static_cast<int32_t>(FY.First.size())}; }

    // Writes `area`, a part of the scaled picture, with its top left pixel
    // at `target`. The source is blue, green, red, alpha, top row first; the
    // target gets `order`, opaque.
    void Scale(const uint8_t* source, int32_t sourceStride, const TRect& area, uint8_t* target, int32_t targetStride,
               TPixelOrder order);
    // The same, each pixel landing where `target` says: turned as it is
    // written, with no pass of its own over the target.
    void Scale(const uint8_t* source, int32_t sourceStride, const TRect& area, const TLanding& target,
               TPixelOrder order);
    // The part of the scaled picture that `part` of the source reaches.
    TRect Reach(const TRect& part) const;

private:
    // One side: the source pixels each scaled pixel reads and their
    // weights, and the scaled pixels each source pixel reaches.
    struct TAxis {
        TAxis(int32_t source, int32_t scaled);
        int32_t Taps = 1;  // weights a scaled pixel, some of them 0 where it reads fewer
        std::vector<int32_t> First;
        std::vector<int32_t> Count;
        std::vector<int16_t> Weights;
        struct TSpan {
            int32_t First;
            int32_t End;
        };
        std::vector<TSpan> Reach;
        bool Identity() const;
    };

    TAxis FX;
    TAxis FY;
    bool FIdentity;
    const TRowKernels& FKernels;
    // Source rows scaled across, as many as one scaled row reads, reused in turn.
    std::vector<uint8_t> FRing;
    std::vector<const uint8_t*> FRows;
    // Scaled rows gathered for a target turned a quarter, written out a block at a time.
    std::vector<uint8_t> FBlock;
};

}  // namespace bvm::host
