// The portable drawing layer against the formula and against pixman.
#include "platform/portable/pixels.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/errors.h"
#include "platform/graphics.h"
#include "tests/support/test_support.h"

namespace bvm {
namespace {

using test::TPixel;

// Every kernel this processor runs (the portable one and, where it has
// them, AVX2 or NEON), and BlendRow with the one it chose.
std::vector<portable::TBlendKernel> EveryBlend() {
    // The kernels this processor can run are copied into a vector so that the dispatching BlendRow
    // can be appended and tested beside them under its own name.
    std::vector<portable::TBlendKernel> kernels(portable::RunnableBlendKernels().begin(),
                                                portable::RunnableBlendKernels().end());
    kernels.push_back({"BlendRow", portable::BlendRow});
    return kernels;
}

TEST(BlendRow, EveryChannelValueAgainstTheFormula) {
    // All premultiplied (colour, alpha) pairs over every destination value.
    std::vector<uint8_t> source, before;
    // Colour runs only up to alpha, because a premultiplied channel never exceeds its alpha. That
    // makes 256·257/2 = 32896 pairs, and times 256 destination values that is 8,421,376 pixels in
    // one row.
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c <= a; ++c)
            for (int d = 0; d < 256; ++d) {
                // All three colour channels carry c. The destination has d in every byte, alpha
                // included, so partly transparent destinations are covered too.
                const uint8_t s[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c), static_cast<uint8_t>(c),
                                      static_cast<uint8_t>(a)};
                source.insert(source.end(), s, s + 4);
                before.insert(before.end(), 4, static_cast<uint8_t>(d));
            }
    for (const portable::TBlendKernel& kernel : EveryBlend()) {
        // Each kernel starts from a fresh copy of the untouched destination, so one kernel's
        // output never feeds the next.
        std::vector<uint8_t> destination = before;
        // The count is in pixels, four bytes each.
        kernel.Blend(destination.data(), source.data(), static_cast<int32_t>(source.size() / 4));
        for (size_t i = 0; i < source.size(); i += 4) {
            // The expected pixel comes from the support's reference formula, applied to the same
            // source and the original destination.
            const TPixel want = test::BlendPixel({source[i], source[i + 1], source[i + 2], source[i + 3]},
                                                 {before[i], before[i + 1], before[i + 2], before[i + 3]});
            // ASSERT stops at the first wrong pixel rather than reporting millions.
            ASSERT_EQ(0, std::memcmp(&destination[i], want.data(), 4)) << kernel.Name << ", pixel " << i / 4;
        }
    }
}

std::vector<uint32_t> RandomPremultiplied(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(count);
    for (uint32_t& p : pixels) {
        // A quarter of pixels are fully opaque. A quarter of the rest, 3/16 overall, are fully
        // transparent. The others get any alpha, so both edge cases come up often.
        const uint32_t a = random() % 4 == 0 ? 255 : random() % 4 == 0 ? 0 : random() % 256;
        // Each channel is drawn from 0 to a, which keeps the premultiplied rule. With a at 0,
        // every channel is 0.
        const auto channel = [&] { return a ? static_cast<uint32_t>(random() % (a + 1)) : 0u; };
        // Alpha goes in the top byte, then red, green and blue, as PIXMAN_a8r8g8b8 expects.
        p = (a << 24) | (channel() << 16) | (channel() << 8) | channel();
    }
    return pixels;
}

TEST(BlendRow, SameAsPixmanOver) {
    // 257 leaves one pixel over for any power-of-two block width, so a kernel's leftover pixels
    // are compared as well.
    constexpr int kWidth = 257, kHeight = 64;
    const std::vector<uint32_t> source = RandomPremultiplied(kWidth * kHeight, 1);
    const std::vector<uint32_t> before = RandomPremultiplied(kWidth * kHeight, 2);
    std::vector<uint32_t> theirs = before;

    // pixman draws straight into the vectors' memory, with a stride of one row of 4-byte pixels.
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, const_cast<uint32_t*>(source.data()), kWidth * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, theirs.data(), kWidth * 4);
    // OVER across the whole image writes pixman's result into theirs.
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    pixman_image_unref(src);
    pixman_image_unref(dst);

    for (const portable::TBlendKernel& kernel : EveryBlend()) {
        std::vector<uint32_t> ours = before;
        // Rows are packed with no gap, so the whole image blends as one row of kWidth·kHeight
        // pixels.
        kernel.Blend(reinterpret_cast<uint8_t*>(ours.data()), reinterpret_cast<const uint8_t*>(source.data()),
                     kWidth * kHeight);
        EXPECT_EQ(ours, theirs) << kernel.Name;
    }
}

// A memory DC over a buffer with room around it, so that any write outside
// the DC shows.
struct Target {
    // Each row has 12 spare bytes, three pixels' worth, to catch writes past the right edge.
    static constexpr int32_t kWidth = 20, kHeight = 10, kStride = kWidth * 4 + 12;
    // 0x5A marks every byte nothing should have written.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kStride * kHeight, 0x5A);
    TMemoryDC dc{buffer.data(), kWidth, kHeight, kStride};

    TPixel At(int32_t x, int32_t y) const {
        TPixel p;
        std::memcpy(p.data(), &buffer[y * kStride + x * 4], 4);
        return p;
    }
    // Only the bytes past each row's kWidth·4 are checked.
    bool PaddingUntouched() const {
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t i = kWidth * 4; i < kStride; ++i)
                if (buffer[y * kStride + i] != 0x5A) return false;
        return true;
    }
};

constexpr TPixel kUntouched{0x5A, 0x5A, 0x5A, 0x5A};

TEST(PortableCanvas, FillAndCopyWritesEachPixelAsFillThenCopyWould) {
    TACLDib dib;
    dib.Resize(9, 4);
    for (int32_t i = 0; i < 9 * 4; ++i) {
        // The first byte differs per pixel, so a copy landing at the wrong offset shows.
        const uint8_t p[4] = {static_cast<uint8_t>(i), 7, 8, 255};
        std::memcpy(dib.Bits() + i * 4, p, 4);
    }
    const struct {
        TRect area;
        TPoint at;
    } cases[] = {
        {{-5, -5, 15, 8}, {4, 2}},   // copy partly outside the area and the DC
        {{0, 0, 20, 10}, {-3, -1}},  // copy over the DC's corner
        {{2, 2, 6, 6}, {12, 5}},     // copy beside the area
        {{0, 0, 20, 10}, {30, 0}},   // copy outside the DC
    };
    for (const auto& c : cases) {
        Target t;
        TCanvas canvas;
        canvas.Bind(&t.dc);
        canvas.SetBrushColor(kBlack);
        canvas.FillRectAndCopy(c.area, &dib, c.at);
        for (int32_t y = 0; y < Target::kHeight; ++y)
            for (int32_t x = 0; x < Target::kWidth; ++x) {
                // Where the copy and the fill overlap, the copy's pixel is expected. For example,
                // with the copy at (-3, -1), pixel (0, 0) must hold the dib's pixel (3, 1).
                const bool copied = x >= c.at.X && x < c.at.X + 9 && y >= c.at.Y && y < c.at.Y + 4;
                const bool filled = x >= c.area.Left && x < c.area.Right && y >= c.area.Top && y < c.area.Bottom;
                const TPixel want = copied   ? test::PixelAt(dib, x - c.at.X, y - c.at.Y)
                                    : filled ? TPixel{0, 0, 0, 0}
                                             : kUntouched;
                EXPECT_EQ(t.At(x, y), want) << x << "," << y;
            }
        EXPECT_TRUE(t.PaddingUntouched());
    }
}

TEST(PortableCanvas, FillWritesTheColourWithAlphaZero) {
    Target t;
    TCanvas canvas;
    canvas.Bind(&t.dc);
    canvas.SetBrushColor(0x00332211);  // red 0x11, green 0x22, blue 0x33
    // The rectangle is clipped to the DC, leaving only columns 18–19 of rows 8–9.
    canvas.FillRect({18, 8, 40, 40});
    // Bytes are stored blue, green, red, then an alpha of 0.
    EXPECT_EQ(t.At(19, 9), (TPixel{0x33, 0x22, 0x11, 0}));
    EXPECT_EQ(t.At(17, 9), kUntouched);
    EXPECT_TRUE(t.PaddingUntouched());
}

TEST(PortableSurface, CopyAndBlendAreClippedToTheDC) {
    TACLDib dib;
    dib.Resize(6, 4);
    for (int32_t i = 0; i < 6 * 4; ++i) {
        const uint8_t p[4] = {10, 20, 30, 255};
        std::memcpy(dib.Bits() + i * 4, p, 4);
    }
    Target t;
    dib.DrawCopy(&t.dc, {-2, 8});  // only 4 x 2 pixels land
    EXPECT_EQ(t.At(0, 8), (TPixel{10, 20, 30, 255}));
    EXPECT_EQ(t.At(3, 9), (TPixel{10, 20, 30, 255}));
    // Column 4 lies past the dib's last landed column, 3.
    EXPECT_EQ(t.At(4, 9), kUntouched);
    // The destination is clipped to columns 17–19 and rows 0–2. The dib is opaque, so blended
    // pixels equal its colour.
    dib.DrawBlend(&t.dc, {17, -1, 23, 3}, {0, 0, 6, 4});
    EXPECT_EQ(t.At(19, 0), (TPixel{10, 20, 30, 255}));
    EXPECT_EQ(t.At(16, 0), kUntouched);
    // Row 3 is outside the destination, whose bottom edge is exclusive.
    EXPECT_EQ(t.At(19, 3), kUntouched);
    EXPECT_TRUE(t.PaddingUntouched());
}

TEST(PortableSurface, BlendOfASourceOutsideTheSurfaceDrawsNothing) {
    TACLDib dib;
    dib.Resize(6, 4);
    std::memset(dib.Bits(), 0x10, 6 * 4 * 4);
    // Each source reaches outside the 6×4 dib or has width 0. The whole blend is then dropped
    // rather than clipped.
    const TRect sources[] = {{0, 1, 6, 5}, {-1, 0, 5, 4}, {2, 0, 8, 4}, {0, 0, 0, 4}};
    for (const TRect& source : sources) {
        Target t;
        dib.DrawBlend(&t.dc, source.Offset(5, 3), source);
        // A fresh Target is all 0x5A, so equality means no byte changed.
        EXPECT_EQ(t.buffer, Target().buffer);
    }
    Target t;
    dib.DrawBlend(&t.dc, {0, 0, 5, 4}, {0, 0, 6, 4});  // sizes differ
    EXPECT_EQ(t.buffer, Target().buffer);
}

TEST(PortableSurface, UndrawableDCsDrawNothing) {
    TACLDib dib;
    dib.Resize(4, 4);
    std::memset(dib.Bits(), 0x77, 4 * 4 * 4);
    // There is room for every DC below, so each call could write if it chose to.
    std::vector<uint8_t> buffer(64 * 64, 0x5A);
    const TMemoryDC cases[] = {
        {nullptr, 8, 8, 32},
        {buffer.data(), 0, 8, 32},
        {buffer.data(), 8, -1, 32},
        {buffer.data(), 8, 8, 30},  // not a multiple of 4
        {buffer.data(), 8, 8, 28},  // shorter than a row
    };
    // Every fill, copy and blend on each of these DCs must leave the buffer untouched.
    for (TMemoryDC dc : cases) {
        TCanvas canvas;
        canvas.Bind(&dc);
        canvas.FillRect({0, 0, 8, 8});
        canvas.FillRectAndCopy({0, 0, 8, 8}, &dib, {1, 1});
        dib.DrawCopy(&dc, {0, 0});
        dib.DrawBlend(&dc, {0, 0, 4, 4}, {0, 0, 4, 4});
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0x5A; }));
    }
}

}  // namespace
}  // namespace bvm
