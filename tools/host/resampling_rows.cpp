/*
 * Row kernels for scaling and placing frames. They sum weighted source pixels into an intermediate
 * row, then sum several such rows into the target, swapping channels, forcing alpha opaque and
 * optionally reversing. Further kernels write rows down the target's columns for quarter turns,
 * make plain copies, and give a quick equality test. Each kernel is one always-inline template
 * wrapped in plain functions, built once for the portable set and once for AVX2 or NEON. Which
 * sets can run is decided at the first call, and the widest runnable set comes last.
 */
#include "tools/host/resampling_rows.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/portable/instruction_sets.h"

namespace bvm::host {
namespace {

// The compiler's vector types: one pixel, or four pixels at a time.
struct TOnePixel {
    using TBytes = uint8_t __attribute__((vector_size(4)));
};
struct TFourPixels {
    using TBytes = uint8_t __attribute__((vector_size(16)));
};
// Sixteen and four bytes: loops take four pixels at a time and finish the remainder one pixel at a
// time.
constexpr size_t kFourPixels = sizeof(TFourPixels::TBytes);
constexpr size_t kPixel = sizeof(TOnePixel::TBytes);
constexpr uint8_t kOpaque = 0xFF;

template <class T>
[[gnu::always_inline]] inline typename T::TBytes Load(const uint8_t* p) {
    typename T::TBytes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class TBytes>
[[gnu::always_inline]] inline void Store(uint8_t* p, TBytes v) {
    std::memcpy(p, &v, sizeof v);
}

[[gnu::always_inline]] inline TOnePixel::TBytes SwapRedBlue(TOnePixel::TBytes v) {
    // Bytes 0 and 2 of each pixel trade places, turning BGRA into RGBA and back.
    return __builtin_shufflevector(v, v, 2, 1, 0, 3);
}
[[gnu::always_inline]] inline TFourPixels::TBytes SwapRedBlue(TFourPixels::TBytes v) {
    return __builtin_shufflevector(v, v, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
}

// Four pixels the other way round.
[[gnu::always_inline]] inline TFourPixels::TBytes Reversed(TFourPixels::TBytes v) {
    // Pixel order reverses while each pixel keeps its own byte order: the pixel in bytes 12 to 15
    // comes first.
    return __builtin_shufflevector(v, v, 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
}

// What the target gets: its order of channels, and opaque.
template <bool Rgba, class TBytes>
[[gnu::always_inline]] inline TBytes Finish(TBytes v) {
    if constexpr (Rgba) v = SwapRedBlue(v);
    TBytes alpha{};
    // Marks byte 3 of each pixel, once for one pixel or four times for sixteen bytes; the OR then
    // makes every pixel opaque whatever its source alpha.
    for (size_t i = 3; i < sizeof v; i += kPixel) alpha[i] = kOpaque;
    return v | alpha;
}

// Half of one in fixed point, added to every sum before the shift so that results round to
// nearest.
constexpr int32_t kHalf = kWeightOne / 2;

[[gnu::always_inline]] inline uint8_t Narrow(int32_t sum) {
    // Drops the kWeightBits fraction bits and clamps, so a shifted sum of -3 gives 0 and 260 gives
    // 255.
    const int32_t v = sum >> kWeightBits;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One scaled pixel at a time; enlarged, most of them copy one source pixel.
[[gnu::always_inline]] inline void HorizontalPixels(const uint8_t* source, const int32_t* first, const int32_t* count,
                                                    const int16_t* weights, int32_t taps, uint8_t* row,
                                                    int32_t pixels) {
    for (int32_t p = 0; p < pixels; ++p, weights += taps, row += kPixel) {
        // first[p] is the first source pixel of output pixel p and count[p] the number it takes;
        // each output pixel owns taps weights, of which the first count[p] are used.
        const uint8_t* s = source + size_t(first[p]) * kPixel;
        // One tap is copied as it stands, without its weight or rounding.
        if (count[p] == 1) {
            std::memcpy(row, s, kPixel);
            continue;
        }
        int32_t sums[kPixel] = {kHalf, kHalf, kHalf, kHalf};
        for (int32_t k = 0; k < count[p]; ++k, s += kPixel)
            for (size_t c = 0; c < kPixel; ++c) sums[c] += s[c] * weights[k];
        for (size_t c = 0; c < kPixel; ++c) row[c] = Narrow(sums[c]);
    }
}

// Pixels finished into the target, forward, or reversed for a target
// turned a half: the first pixel at the right end. Either way the target
// is only written, from its lowest address up, in the order the processor
// fetches memory ahead; scan-out memory is slow to read.
template <bool Rgba, bool Reverse>
[[gnu::always_inline]] inline void CopyPixels(const uint8_t* source, uint8_t* target, int32_t pixels) {
    const size_t bytes = size_t(pixels) * kPixel;
    size_t at = 0;
    // When reversed, reads come from the source's end. With 6 pixels, block 0 puts source pixels
    // 5..2 into target 0..3, and the tail then writes source pixel 1 to target 4 and pixel 0 to
    // target 5.
    for (; at + kFourPixels <= bytes; at += kFourPixels) {
        if constexpr (Reverse)
            Store(target + at, Reversed(Finish<Rgba>(Load<TFourPixels>(source + bytes - at - kFourPixels))));
        else
            Store(target + at, Finish<Rgba>(Load<TFourPixels>(source + at)));
    }
    // Fewer than four pixels remain, taken one at a time from the mirrored position when reversed.
    for (; at < bytes; at += kPixel)
        Store(target + at, Finish<Rgba>(Load<TOnePixel>(source + (Reverse ? bytes - at - kPixel : at))));
}

// The rows' weighted sums a stretch at a time, each row added to all of it
// in turn: plain loops over bytes, which the compiler turns into vector code.
template <bool Rgba, bool Reverse>
[[gnu::always_inline]] inline void VerticalPixels(const uint8_t* const* rows, const int16_t* weights, int32_t count,
                                                  uint8_t* target, int32_t pixels) {
    // One row needs no sums; it is only finished and copied.
    if (count == 1) {
        CopyPixels<Rgba, Reverse>(rows[0], target, pixels);
        return;
    }
    // 1024 bytes, 256 pixels, on the stack; rows of any length are done in stretches of this size.
    constexpr size_t kStretch = 1024;
    int32_t sums[kStretch];
    uint8_t narrowed[kStretch];
    const size_t bytes = size_t(pixels) * kPixel;
    for (size_t at = 0; at < bytes; at += kStretch) {
        const size_t n = std::min(kStretch, bytes - at);
        // The first row starts each sum, together with the rounding half.
        for (size_t i = 0; i < n; ++i) sums[i] = kHalf + rows[0][at + i] * weights[0];
        for (int32_t k = 1; k < count; ++k) {
            const uint8_t* row = rows[k] + at;
            const int32_t weight = weights[k];
            for (size_t i = 0; i < n; ++i) sums[i] += row[i] * weight;
        }
        for (size_t i = 0; i < n; ++i) narrowed[i] = Narrow(sums[i]);
        // Reversed, each stretch lands at the mirrored place and is reversed within it. With 300
        // pixels, stretch 0 (source pixels 0..255) fills target pixels 44..299, so source pixel 0
        // ends at 299. n stays a multiple of four because bytes and kStretch are.
        CopyPixels<Rgba, Reverse>(narrowed, target + (Reverse ? bytes - at - n : at), static_cast<int32_t>(n / kPixel));
    }
}

// On a target turned a quarter a row runs along a column, forward (Down 1)
// or back (-1) along the target's rows: a block of rows is written four
// columns at a time, each column's pixels of the block one short run of
// the target, four pixels of four rows turned at once.
constexpr int32_t kColumnsAhead = 32;
template <int Down>
[[gnu::always_inline]] inline void ColumnPixels(const uint8_t* rows, int32_t count, int32_t pixels, uint8_t* target,
                                                ptrdiff_t across) {
    using TQuad = uint32_t __attribute__((vector_size(16)));
    // rows holds count rows back to back, each pixels wide, so stride is the byte length of one
    // row.
    const ptrdiff_t stride = ptrdiff_t{pixels} * ptrdiff_t{kPixel};
    // Address of source pixel x of row k: x steps across target rows, and k steps one pixel along
    // a target row, backwards when Down is -1.
    const auto at = [&](int32_t x, int32_t k) { return target + x * across + ptrdiff_t{k} * Down * ptrdiff_t{kPixel}; };
    // Rows in whole groups of four: count 10 gives 8, and the last 2 rows are copied a pixel at a
    // time.
    const int32_t quads = count / 4 * 4;
    int32_t x = 0;
    for (; x + 4 <= pixels; x += 4) {
        // Each column's run lies in a line of the target that no stream
        // of writes brings in: asked for well ahead.
        if (x + kColumnsAhead + 4 <= pixels)
            for (int32_t i = 0; i < 4; ++i) __builtin_prefetch(at(x + kColumnsAhead + i, 0), 1);
        for (int32_t k = 0; k < quads; k += 4) {
            const uint8_t* from = rows + ptrdiff_t{k} * stride + ptrdiff_t{x} * ptrdiff_t{kPixel};
            TQuad a, b, c, d;
            std::memcpy(&a, from, sizeof a);
            std::memcpy(&b, from + stride, sizeof b);
            std::memcpy(&c, from + 2 * stride, sizeof c);
            std::memcpy(&d, from + 3 * stride, sizeof d);
            // A 4x4 transpose of 32-bit pixels. a..d each hold pixels x..x+3 of one row; the
            // interleaves leave columns[i] holding pixel x+i of rows k..k+3, that is, one target
            // run.
            const TQuad ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5),
                        ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
            const TQuad cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5),
                        cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
            const TQuad columns[4] = {
                __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5), __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7),
                __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5), __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7)};
            for (int32_t i = 0; i < 4; ++i) {
                // Going back, the lowest address of the run belongs to row k+3, so the four pixels
                // are stored reversed from there.
                if constexpr (Down > 0)
                    Store(at(x + i, k), columns[i]);
                else
                    Store(at(x + i, k + 3), __builtin_shufflevector(columns[i], columns[i], 3, 2, 1, 0));
            }
        }
        // Rows left over after the last group of four, one pixel each, for these four columns.
        for (int32_t k = quads; k < count; ++k)
            for (int32_t i = 0; i < 4; ++i)
                std::memcpy(at(x + i, k), rows + ptrdiff_t{k} * stride + ptrdiff_t{x + i} * ptrdiff_t{kPixel}, kPixel);
    }
    // Columns left over after the last group of four, every row one pixel at a time.
    for (; x < pixels; ++x)
        for (int32_t k = 0; k < count; ++k)
            std::memcpy(at(x, k), rows + ptrdiff_t{k} * stride + ptrdiff_t{x} * ptrdiff_t{kPixel}, kPixel);
}

[[gnu::always_inline]] inline void Columns(const uint8_t* rows, int32_t count, int32_t pixels, uint8_t* target,
                                           ptrdiff_t across, ptrdiff_t down) {
    // Only the sign of down is used; a step along a target row is one pixel either way.
    if (down > 0)
        ColumnPixels<1>(rows, count, pixels, target, across);
    else
        ColumnPixels<-1>(rows, count, pixels, target, across);
}

// Most rows of a frame are the rows of the frame before: compared a block
// at a time, the differences of its chunks gathered before one test, not
// byte by byte as the web's C library does.
[[gnu::always_inline]] inline bool SameBytes(const uint8_t* a, const uint8_t* b, size_t bytes) {
    using TChunk = uint64_t __attribute__((vector_size(32)));
    // 128 bytes per block: the XORs of four 32-byte chunks are ORed together so each block costs
    // one branch.
    constexpr size_t kBlock = 4 * sizeof(TChunk);
    size_t at = 0;
    for (; at + kBlock <= bytes; at += kBlock) {
        TChunk differ{};
        for (size_t i = 0; i < kBlock; i += sizeof(TChunk)) {
            TChunk x, y;
            std::memcpy(&x, a + at + i, sizeof x);
            std::memcpy(&y, b + at + i, sizeof y);
            differ |= x ^ y;
        }
        // Any nonzero lane means some byte of the block differs.
        if ((differ[0] | differ[1] | differ[2] | differ[3]) != 0) return false;
    }
    // The part under one block, or a whole comparison under 128 bytes, goes to memcmp; zero bytes
    // compare equal.
    return std::memcmp(a + at, b + at, bytes - at) == 0;
}

template <bool Reverse>
[[gnu::always_inline]] inline void Vertical(const uint8_t* const* rows, const int16_t* weights, int32_t count,
                                            uint8_t* target, int32_t pixels, TPixelOrder order) {
    // The pixel order known at run time becomes a template flag, so the inner loops carry no
    // branch on it.
    if (order == TPixelOrder::Rgba)
        VerticalPixels<true, Reverse>(rows, weights, count, target, pixels);
    else
        VerticalPixels<false, Reverse>(rows, weights, count, target, pixels);
}

[[gnu::always_inline]] inline void Vertical(const uint8_t* const* rows, const int16_t* weights, int32_t count,
                                            uint8_t* target, int32_t pixels, TPixelOrder order, bool reversed) {
    // Direction is turned into a template flag the same way.
    if (reversed)
        Vertical<true>(rows, weights, count, target, pixels, order);
    else
        Vertical<false>(rows, weights, count, target, pixels, order);
}

template <bool Reverse>
[[gnu::always_inline]] inline void Copy(const uint8_t* source, uint8_t* target, int32_t pixels, TPixelOrder order) {
    if (order == TPixelOrder::Rgba)
        CopyPixels<true, Reverse>(source, target, pixels);
    else
        CopyPixels<false, Reverse>(source, target, pixels);
}

[[gnu::always_inline]] inline void Copy(const uint8_t* source, uint8_t* target, int32_t pixels, TPixelOrder order,
                                        bool reversed) {
    if (reversed)
        Copy<true>(source, target, pixels, order);
    else
        Copy<false>(source, target, pixels, order);
}

// The same loops built for the portable instruction set and again for a
// wider one, AVX2 on x86 or NEON on ARM, chosen once at run time.
void HorizontalPortable(const uint8_t* source, const int32_t* first, const int32_t* count, const int16_t* weights,
                        int32_t taps, uint8_t* row, int32_t pixels) {
    HorizontalPixels(source, first, count, weights, taps, row, pixels);
}
void VerticalPortable(const uint8_t* const* rows, const int16_t* weights, int32_t count, uint8_t* target,
                      int32_t pixels, TPixelOrder order, bool reversed) {
    Vertical(rows, weights, count, target, pixels, order, reversed);
}
void CopyPortable(const uint8_t* source, uint8_t* target, int32_t pixels, TPixelOrder order, bool reversed) {
    Copy(source, target, pixels, order, reversed);
}
void ColumnsPortable(const uint8_t* rows, int32_t count, int32_t pixels, uint8_t* target, ptrdiff_t across,
                     ptrdiff_t down) {
    Columns(rows, count, pixels, target, across, down);
}
bool SamePortable(const uint8_t* a, const uint8_t* b, size_t bytes) { return SameBytes(a, b, bytes); }
// The portable set is the first entry of every table and runs on any processor.
constexpr TRowKernels kPortable{"portable",   HorizontalPortable, VerticalPortable,
                                CopyPortable, ColumnsPortable,    SamePortable};

#if defined(__x86_64__) || defined(__i386__)
// The same body as the portable one, compiled with AVX2 enabled so that the vector types and byte
// loops use its wider instructions.
[[gnu::target("avx2")]] void HorizontalAvx2(const uint8_t* source, const int32_t* first, const int32_t* count,
                                            const int16_t* weights, int32_t taps, uint8_t* row, int32_t pixels) {
    HorizontalPixels(source, first, count, weights, taps, row, pixels);
}
[[gnu::target("avx2")]] void VerticalAvx2(const uint8_t* const* rows, const int16_t* weights, int32_t count,
                                          uint8_t* target, int32_t pixels, TPixelOrder order, bool reversed) {
    Vertical(rows, weights, count, target, pixels, order, reversed);
}
[[gnu::target("avx2")]] void CopyAvx2(const uint8_t* source, uint8_t* target, int32_t pixels, TPixelOrder order,
                                      bool reversed) {
    Copy(source, target, pixels, order, reversed);
}
[[gnu::target("avx2")]] void ColumnsAvx2(const uint8_t* rows, int32_t count, int32_t pixels, uint8_t* target,
                                         ptrdiff_t across, ptrdiff_t down) {
    Columns(rows, count, pixels, target, across, down);
}
[[gnu::target("avx2")]] bool SameAvx2(const uint8_t* a, const uint8_t* b, size_t bytes) {
    return SameBytes(a, b, bytes);
}
constexpr std::array kAllKernels{kPortable,
                                 TRowKernels{"AVX2", HorizontalAvx2, VerticalAvx2, CopyAvx2, ColumnsAvx2, SameAvx2}};
// The AVX2 entry is exposed only when the processor runs it; otherwise only the portable entry is.
size_t RunnableCount() { return portable::RunsAvx2() ? kAllKernels.size() : 1; }
#elif defined(BVM_NEON)
// The same body again, compiled for the NEON target the build names.
[[gnu::target(BVM_NEON)]] void HorizontalNeon(const uint8_t* source, const int32_t* first, const int32_t* count,
                                              const int16_t* weights, int32_t taps, uint8_t* row, int32_t pixels) {
    HorizontalPixels(source, first, count, weights, taps, row, pixels);
}
[[gnu::target(BVM_NEON)]] void VerticalNeon(const uint8_t* const* rows, const int16_t* weights, int32_t count,
                                            uint8_t* target, int32_t pixels, TPixelOrder order, bool reversed) {
    Vertical(rows, weights, count, target, pixels, order, reversed);
}
[[gnu::target(BVM_NEON)]] void CopyNeon(const uint8_t* source, uint8_t* target, int32_t pixels, TPixelOrder order,
                                        bool reversed) {
    Copy(source, target, pixels, order, reversed);
}
[[gnu::target(BVM_NEON)]] void ColumnsNeon(const uint8_t* rows, int32_t count, int32_t pixels, uint8_t* target,
                                           ptrdiff_t across, ptrdiff_t down) {
    Columns(rows, count, pixels, target, across, down);
}
[[gnu::target(BVM_NEON)]] bool SameNeon(const uint8_t* a, const uint8_t* b, size_t bytes) {
    return SameBytes(a, b, bytes);
}
constexpr std::array kAllKernels{kPortable,
                                 TRowKernels{"NEON", HorizontalNeon, VerticalNeon, CopyNeon, ColumnsNeon, SameNeon}};
// The NEON entry counts only when the processor runs it.
size_t RunnableCount() { return portable::RunsNeon() ? kAllKernels.size() : 1; }
#else
constexpr std::array kAllKernels{kPortable};
size_t RunnableCount() { return 1; }
#endif

}  // namespace

std::span<const TRowKernels> RunnableRowKernels() {
    // Checked once, at the first call; a function-local static is initialised thread-safely.
    static const size_t count = RunnableCount();
    return {kAllKernels.data(), count};
}

// The last runnable entry: the wider set when the processor runs it, else the portable one.
const TRowKernels& FastestRowKernels() { return RunnableRowKernels().back(); }

}  // namespace bvm::host
