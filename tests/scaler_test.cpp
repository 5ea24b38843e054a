// The hosts' scaler and its view: where the meter lands, what a scaled
// picture looks like, and that updating only what changed gives exactly the
// picture that scaling the whole frame gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tools/host/drawing_target.h"
#include "tools/host/meter_host.h"
#include "tools/host/scaled_view.h"

namespace bvm::host {
namespace {

constexpr TSize kMeter{638, 470};  // not a multiple of the tiles, so that edge tiles are partial
constexpr int32_t kPadding = 3;    // pixels past each row, which nothing may read or write
constexpr uint8_t kUntouched = 0xA5;

// Pixels, blue, green, red, alpha, with room after each row.
struct TPicture {
    TPicture(TSize size, uint8_t fill = kUntouched)
        : Size(size), Stride((size.Width + kPadding) * 4), Pixels(size_t(Stride) * size_t(size.Height), fill) {}
    uint8_t* At(int32_t x, int32_t y) { return Pixels.data() + size_t(y) * size_t(Stride) + size_t(x) * 4; }
    const uint8_t* At(int32_t x, int32_t y) const { return Pixels.data() + size_t(y) * size_t(Stride) + size_t(x) * 4; }
    void Set(int32_t x, int32_t y, std::array<uint8_t, 4> bgra) { std::memcpy(At(x, y), bgra.data(), 4); }
    std::array<uint8_t, 4> Get(int32_t x, int32_t y) const {
        std::array<uint8_t, 4> p;
        std::memcpy(p.data(), At(x, y), 4);
        return p;
    }
    bool PaddingUntouched() const {
        for (int32_t y = 0; y < Size.Height; ++y)
            if (std::any_of(At(Size.Width, y), At(0, y) + Stride, [](uint8_t b) { return b != kUntouched; }))
                return false;
        return true;
    }
    TSize Size;
    int32_t Stride;
    std::vector<uint8_t> Pixels;
};

// Noise, the hardest picture to get exactly right: every weight counts and
// the Lanczos lobes overshoot both ways.
TPicture Noise(TSize size, unsigned seed) {
    TPicture picture(size);
    std::mt19937 random(seed);
    for (int32_t y = 0; y < size.Height; ++y)
        for (int32_t x = 0; x < size.Width; ++x)
            picture.Set(x, y, {uint8_t(random()), uint8_t(random()), uint8_t(random()), 0xFF});
    return picture;
}

void FillRect(TPicture& picture, const TRect& r, std::array<uint8_t, 4> bgra) {
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) picture.Set(x, y, bgra);
}

// The whole frame scaled by a view of its own: what every update must equal.
TPicture Scaled(const TPicture& frame, TSize target, TScale scale, TPixelOrder order = TPixelOrder::Bgra) {
    TPicture picture(target);
    TScaledView view(frame.Size, target, scale, order);
    view.Update(frame.Pixels.data(), frame.Stride, picture.Pixels.data(), picture.Stride);
    return picture;
}

std::string Describe(TSize target, TScale scale) {
    return std::to_string(target.Width) + "x" + std::to_string(target.Height) + " at " +
           (scale.IsFit() ? std::string("fit") : std::to_string(scale.Factor));
}

// Placement ------------------------------------------------------------------

struct TPlacementCase {
    TSize Target;
    TScale Scale;
    double Factor;
    TRect Meter;
};

TEST(Placement, FitsCentresOrCutsAsThePlayer) {
    const TPlacementCase cases[] = {
        // Full HD: as high as the screen, centred across.
        {{1920, 1080}, TScale::Fit(), 1080.0 / 470, {227, 0, 1693, 1080}},
        // A small window: as wide as the window, centred down.
        {{400, 300}, TScale::Fit(), 400.0 / 638, {0, 2, 400, 297}},
        // The meter's own size: nothing to scale.
        {{638, 470}, TScale::Fit(), 1, {0, 0, 638, 470}},
        // A fixed factor, centred on black.
        {{1920, 1080}, {2}, 2, {322, 70, 1598, 1010}},
        // Too large for the target: from the top left corner, cut at the right and bottom.
        {{400, 300}, {1}, 1, {0, 0, 638, 470}},
        {{1000, 300}, {1.5}, 1.5, {21, 0, 978, 705}},
        // Fit stays within the factors a view takes.
        {{100, 60}, TScale::Fit(), kMinScale, {0, 0, 160, 118}},
        {{8000, 8000}, TScale::Fit(), kMaxScale, {1448, 2120, 6552, 5880}},
    };
    for (const TPlacementCase& c : cases) {
        const TPlacement placement = Place(kMeter, c.Target, c.Scale);
        EXPECT_DOUBLE_EQ(placement.Factor, c.Factor) << Describe(c.Target, c.Scale);
        EXPECT_EQ(placement.Meter, c.Meter) << Describe(c.Target, c.Scale);
    }
}

TEST(Placement, ThePlugInDrawsInTheWindowAtFactorOneAndAtItsOwnSizeOtherwise) {
    EXPECT_EQ(DrawingArea(kMeter, {1920, 1080}, {1}), (TSize{1920, 1080}));
    EXPECT_EQ(DrawingArea(kMeter, {1920, 1080}, {2}), kMeter);
    EXPECT_EQ(DrawingArea(kMeter, {1920, 1080}, TScale::Fit()), kMeter);
    EXPECT_EQ(DrawingArea(kMeter, kMeter, TScale::Fit()), kMeter);
}

// Only what changed ------------------------------------------------------------

struct TViewCase {
    TSize Target;
    TScale Scale;
};

void PrintTo(const TViewCase& c, std::ostream* out) { *out << Describe(c.Target, c.Scale); }

class Updates : public ::testing::TestWithParam<TViewCase> {};

// Changes all over the meter: in the middle, in the partial tiles of the
// right and bottom edges and in the corners, one pixel and larger areas.
TEST_P(Updates, WriteExactlyWhatScalingTheWholeFrameGives) {
    const TViewCase& c = GetParam();
    TPicture frame = Noise(kMeter, 1);
    TPicture target(c.Target);
    TScaledView view(kMeter, c.Target, c.Scale);
    view.Update(frame.Pixels.data(), frame.Stride, target.Pixels.data(), target.Stride);

    const std::vector<std::vector<TRect>> changes = {
        {{300, 200, 301, 201}},
        {{637, 469, 638, 470}, {0, 0, 1, 1}},
        {{630, 0, 638, 470}, {0, 465, 638, 470}},
        {{100, 40, 423, 116}, {120, 275, 443, 351}, {400, 60, 567, 132}},
        {{15, 15, 17, 17}, {31, 100, 33, 300}},
    };
    std::mt19937 random(2);
    for (const auto& change : changes) {
        for (const TRect& r : change)
            FillRect(frame, r, {uint8_t(random()), uint8_t(random()), uint8_t(random()), 0xFF});
        const TPicture before = target;
        const std::vector<TRect> written =
            view.Update(frame.Pixels.data(), frame.Stride, target.Pixels.data(), target.Stride);
        ASSERT_EQ(target.Pixels, Scaled(frame, c.Target, c.Scale).Pixels) << Describe(c.Target, c.Scale);
        // Nothing outside the rectangles it names was written, and they lie in the target.
        TPicture outside = target;
        for (const TRect& r : written) {
            ASSERT_TRUE((TRect{0, 0, c.Target.Width, c.Target.Height}.Contains(r)));
            for (int32_t y = r.Top; y < r.Bottom; ++y)
                std::memcpy(outside.At(r.Left, y), before.At(r.Left, y), size_t(r.Width()) * 4);
        }
        ASSERT_EQ(outside.Pixels, before.Pixels) << Describe(c.Target, c.Scale);
    }
    EXPECT_TRUE(target.PaddingUntouched());
}

TEST_P(Updates, WriteNothingWhenNothingChanged) {
    const TViewCase& c = GetParam();
    const TPicture frame = Noise(kMeter, 3);
    TPicture target(c.Target);
    TScaledView view(kMeter, c.Target, c.Scale);
    const std::vector<TRect> first =
        view.Update(frame.Pixels.data(), frame.Stride, target.Pixels.data(), target.Stride);
    EXPECT_EQ(first, std::vector<TRect>{(TRect{0, 0, c.Target.Width, c.Target.Height})});
    // Whatever is in the target now stays: the view writes nothing.
    std::fill(target.Pixels.begin(), target.Pixels.end(), kUntouched);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(view.Update(frame.Pixels.data(), frame.Stride, target.Pixels.data(), target.Stride).empty());
    EXPECT_TRUE(std::all_of(target.Pixels.begin(), target.Pixels.end(), [](uint8_t b) { return b == kUntouched; }));
}

// A target that was reset (a window's surface made anew, a canvas cleared)
// gets everything again, its black margins too.
TEST_P(Updates, RepaintEverythingAfterTheTargetWasReset) {
    const TViewCase& c = GetParam();
    TPicture frame = Noise(kMeter, 4);
    TPicture target(c.Target);
    TScaledView view(kMeter, c.Target, c.Scale);
    view.Update(frame.Pixels.data(), frame.Stride, target.Pixels.data(), target.Stride);
    FillRect(frame, {200, 100, 210, 110}, {1, 2, 3, 0xFF});
    TPicture reset(c.Target);
    view.Invalidate();
    EXPECT_EQ(view.Update(frame.Pixels.data(), frame.Stride, reset.Pixels.data(), reset.Stride),
              std::vector<TRect>{(TRect{0, 0, c.Target.Width, c.Target.Height})});
    const TPicture whole = Scaled(frame, c.Target, c.Scale);
    EXPECT_EQ(reset.Pixels, whole.Pixels);
    const TRect& meter = view.Placement().Meter;
    for (const int32_t x : {0, c.Target.Width - 1})
        for (const int32_t y : {0, c.Target.Height - 1})
            if (!meter.Contains(x, y)) {
                EXPECT_EQ(reset.Get(x, y), (std::array<uint8_t, 4>{0, 0, 0, 0xFF}));
            }
}

INSTANTIATE_TEST_SUITE_P(Views, Updates,
                         ::testing::Values(TViewCase{{1920, 1080}, TScale::Fit()},  // full HD, 2.3 times
                                           TViewCase{{1080, 797}, TScale::Fit()},   // a phone's width, 1.7 times
                                           TViewCase{{400, 300}, TScale::Fit()},    // reduced, Lanczos
                                           TViewCase{{700, 500}, {1}},              // copied, with margins
                                           TViewCase{{500, 300}, {1}},              // copied, cut
                                           TViewCase{{1300, 1000}, {2}},            // a whole factor
                                           TViewCase{{1000, 700}, {1.5}},           // cut, right and bottom
                                           TViewCase{{170, 130}, {0.25}}),          // the smallest
                         [](const ::testing::TestParamInfo<TViewCase>& info) {
                             const TViewCase& c = info.param;
                             return std::to_string(c.Target.Width) + "x" + std::to_string(c.Target.Height) + "_" +
                                    (c.Scale.IsFit() ? "fit"
                                                     : std::to_string(static_cast<int>(c.Scale.Factor * 100)) + "pc");
                         });

// The plug-in's own frames, the sound rising over every segment and falling
// to silence, compared in its displays alone: each shown exactly as a view
// that compares everything shows it.
TEST(PlugInFrames, ChangeInTheDisplaysAlone) {
    TMeterHost meter(BVM_PLUGIN_PATH, kMeter.Width, kMeter.Height);
    TDrawingTarget drawn(kMeter.Width, kMeter.Height);
    const TSize window{1000, 700};
    TPicture displays(window), everything(window);
    TScaledView displaysView(kMeter, window, TScale::Fit(), TPixelOrder::Bgra, TChanges::MeterDisplays);
    TScaledView everythingView(kMeter, window, TScale::Fit());
    constexpr int kFrames = 160;
    for (int i = 0; i < kFrames; ++i) {
        const float peak = i < kFrames / 2 ? 6.0f * float(i) / (kFrames / 2) : 0.0f;
        meter.Draw(drawn.Handle(), peak, peak / 3);
        displaysView.Update(drawn.Pixels(), drawn.Stride(), displays.Pixels.data(), displays.Stride);
        everythingView.Update(drawn.Pixels(), drawn.Stride(), everything.Pixels.data(), everything.Stride);
        ASSERT_EQ(displays.Pixels, everything.Pixels) << "frame " << i;
    }
}

// The picture -----------------------------------------------------------------------

// At a whole factor every pixel becomes a block of its own colour: hard
// edges stay hard, lettering keeps every pixel, nothing blurs.
TEST(Picture, AWholeFactorRepeatsEveryPixel) {
    const TSize source{37, 23};
    const TPicture frame = Noise(source, 5);
    for (int factor : {2, 3, 4, 8}) {
        const TSize target{source.Width * factor, source.Height * factor};
        const TPicture big = Scaled(frame, target, {double(factor)});
        for (int32_t y = 0; y < target.Height; ++y)
            for (int32_t x = 0; x < target.Width; ++x)
                ASSERT_EQ(big.Get(x, y), frame.Get(x / factor, y / factor)) << factor << ": " << x << "," << y;
    }
}

TEST(Picture, AFactorOfOneCopies) {
    TPicture frame = Noise(kMeter, 6);
    for (int32_t y = 0; y < kMeter.Height; ++y) frame.At(0, y)[3] = 0;  // what the plug-in leaves transparent
    const TPicture copy = Scaled(frame, kMeter, {1});
    for (int32_t y = 0; y < kMeter.Height; ++y)
        for (int32_t x = 0; x < kMeter.Width; ++x) {
            std::array<uint8_t, 4> want = frame.Get(x, y);
            want[3] = 0xFF;
            ASSERT_EQ(copy.Get(x, y), want) << x << "," << y;
        }
}

// Between whole factors an edge blends at most one pixel; enlarged or
// reduced, an area of one colour keeps exactly that colour.
TEST(Picture, EdgesStaySharpAndAreasExact) {
    const TSize source{64, 48};
    TPicture frame(source);
    FillRect(frame, {0, 0, 64, 48}, {40, 80, 120, 0xFF});
    FillRect(frame, {21, 0, 64, 48}, {250, 240, 230, 0xFF});
    for (double factor : {1.3, 1.7, 2.3, 4.6, 7.9}) {
        const TSize target{ScaledSide(source.Width, factor), ScaledSide(source.Height, factor)};
        const TPicture big = Scaled(frame, target, {factor});
        for (int32_t y = 0; y < target.Height; ++y) {
            int blended = 0;
            for (int32_t x = 0; x < target.Width; ++x) {
                const auto p = big.Get(x, y);
                if (p != std::array<uint8_t, 4>{40, 80, 120, 0xFF} && p != std::array<uint8_t, 4>{250, 240, 230, 0xFF})
                    ++blended;
            }
            ASSERT_LE(blended, 1) << factor << ", row " << y;
        }
    }
    for (double factor : {0.25, 0.5, 0.77}) {
        const TSize target{ScaledSide(source.Width, factor), ScaledSide(source.Height, factor)};
        const TPicture small = Scaled(frame, target, {factor});
        const int32_t edge = static_cast<int32_t>(21 * factor);
        const int32_t reach = static_cast<int32_t>(std::ceil(3 + factor));  // the Lanczos lobes' reach
        for (int32_t y = 0; y < target.Height; ++y) {
            for (int32_t x = 0; x < edge - reach; ++x)
                ASSERT_EQ(small.Get(x, y), (std::array<uint8_t, 4>{40, 80, 120, 0xFF})) << factor;
            for (int32_t x = edge + reach + 1; x < target.Width; ++x)
                ASSERT_EQ(small.Get(x, y), (std::array<uint8_t, 4>{250, 240, 230, 0xFF})) << factor;
        }
    }
}

// Reduced, a pattern finer than the scaled pixels turns to its average
// instead of beating: no aliasing.
TEST(Picture, AReducedPatternDoesNotAlias) {
    const TSize source{160, 120};
    TPicture frame(source);
    for (int32_t y = 0; y < source.Height; ++y)
        for (int32_t x = 0; x < source.Width; ++x) {
            const uint8_t v = (x + y) % 2 ? 0xFF : 0;
            frame.Set(x, y, {v, v, v, 0xFF});
        }
    for (double factor : {0.25, 0.4, 0.5, 0.77}) {
        const TSize target{ScaledSide(source.Width, factor), ScaledSide(source.Height, factor)};
        const TPicture small = Scaled(frame, target, {factor});
        // Away from the edges, where the filter is cut.
        for (int32_t y = 4; y < target.Height - 4; ++y)
            for (int32_t x = 4; x < target.Width - 4; ++x) ASSERT_NEAR(small.Get(x, y)[1], 128, 8) << factor;
    }
}

TEST(Picture, TheCanvasOrderSwapsRedAndBlue) {
    TPicture frame(kMeter);
    FillRect(frame, {0, 0, kMeter.Width, kMeter.Height}, {10, 20, 30, 0});
    const TPicture canvas = Scaled(frame, {1276, 940}, {2}, TPixelOrder::Rgba);
    EXPECT_EQ(canvas.Get(5, 5), (std::array<uint8_t, 4>{30, 20, 10, 0xFF}));
    const TPicture copy = Scaled(frame, {700, 500}, {1}, TPixelOrder::Rgba);
    EXPECT_EQ(copy.Get(350, 250), (std::array<uint8_t, 4>{30, 20, 10, 0xFF}));
    EXPECT_EQ(copy.Get(0, 0), (std::array<uint8_t, 4>{0, 0, 0, 0xFF}));
}

TEST(Picture, EachSourcePixelsCentreLandsInItsBlock) {
    const TScaledView view(kMeter, {1920, 1080}, {2});
    EXPECT_EQ(view.Map({0, 0}), (TPoint{322 + 1, 70 + 1}));
    EXPECT_EQ(view.Map({637, 469}), (TPoint{322 + 1275, 70 + 939}));
}

// Every set of row kernels (the baseline and, where the processor has it,
// AVX2) makes the same pictures, in both orders, enlarged and reduced.
TEST(Kernels, AllMakeTheSamePicture) {
    const TPicture frame = Noise(kMeter, 7);
    for (const TSize scaled : {TSize{1466, 1080}, TSize{1276, 940}, TSize{400, 295}, TSize{160, 118}})
        for (const TPixelOrder order : {TPixelOrder::Bgra, TPixelOrder::Rgba}) {
            std::vector<TPicture> pictures;
            for (const TRowKernels& kernels : RunnableRowKernels()) {
                TScaler scaler(kMeter, scaled, kernels);
                pictures.emplace_back(scaled);
                scaler.Scale(frame.Pixels.data(), frame.Stride, {0, 0, scaled.Width, scaled.Height},
                             pictures.back().Pixels.data(), pictures.back().Stride, order);
            }
            for (const TPicture& picture : pictures)
                EXPECT_EQ(picture.Pixels, pictures.front().Pixels) << scaled.Width << "x" << scaled.Height;
        }
}

TEST(Kernels, AllTellRowsApartByAnyByte) {
    std::vector<uint8_t> a(317), b;
    std::mt19937 random(8);
    for (uint8_t& byte : a) byte = uint8_t(random());
    for (const TRowKernels& kernels : RunnableRowKernels()) {
        for (size_t bytes : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{100}, a.size()})
            EXPECT_TRUE(kernels.Same(a.data(), a.data(), bytes)) << kernels.Name;
        for (size_t at = 0; at < a.size(); ++at) {
            b = a;
            b[at] ^= 0x10;
            ASSERT_FALSE(kernels.Same(a.data(), b.data(), a.size())) << kernels.Name << ", byte " << at;
            ASSERT_TRUE(kernels.Same(a.data(), b.data(), at)) << kernels.Name << ", byte " << at;
        }
    }
}

}  // namespace
}  // namespace bvm::host
