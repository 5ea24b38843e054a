#pragma once
// Row kernels of the scaler, on 32-bit pixels of four 8-bit channels, each
// channel resampled alike, and the comparison of rows that finds what
// changed. Weights are fixed-point: kWeightOne is 1.

#include <cstddef>
#include <cstdint>
#include <span>

namespace bvm::host {

inline constexpr int kWeightBits = 14;
inline constexpr int32_t kWeightOne = 1 << kWeightBits;

// The order of the channels in the target. Sources are blue, green, red,
// alpha as the plug-in draws; the web's canvas takes red, green, blue, alpha.
// Either way the target is opaque.
enum class TPixelOrder { Bgra, Rgba };

struct TRowKernels {
    const char* Name;
    // Pixel p of `row` is the sum of source pixels first[p] to
    // first[p] + count[p] - 1, each times its weight (`taps` weights a pixel).
    void (*Horizontal)(const uint8_t* source, const int32_t* first, const int32_t* count, const int16_t* weights,
                       int32_t taps, uint8_t* row, int32_t pixels);
    // Each pixel of `target` is the sum of the same pixel of `count` rows,
    // each times its weight; one row of weight 1 is copied. Reversed (for a
    // target turned a half), the first pixel lands at the right end.
    void (*Vertical)(const uint8_t* const* rows, const int16_t* weights, int32_t count, uint8_t* target, int32_t pixels,
                     TPixelOrder order, bool reversed);
    void (*Copy)(const uint8_t* source, uint8_t* target, int32_t pixels, TPixelOrder order, bool reversed);
    // `count` rows of `pixels` pixels, one after another from `rows`,
    // written along the columns of a target turned a quarter: pixel x of
    // row k at target + x * across + k * down bytes, `down` a pixel forward
    // or back.
    void (*Columns)(const uint8_t* rows, int32_t count, int32_t pixels, uint8_t* target, ptrdiff_t across,
                    ptrdiff_t down);
    // Whether two rows of bytes are the same.
    bool (*Same)(const uint8_t* a, const uint8_t* b, size_t bytes);
};

// The widest instructions the processor has, chosen once.
const TRowKernels& FastestRowKernels();
// Every set of kernels this processor runs, the portable one first, so
// that they can be held to one another and measured side by side.
std::span<const TRowKernels> RunnableRowKernels();

}  // namespace bvm::host
