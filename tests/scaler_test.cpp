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
#include <stdexcept>
#include <string>
#include <vector>

#include "artwork/geometry.h"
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

// Laid out and turned ------------------------------------------------------------

// The frame's faces laid out by a plain loop: side by side, the left face's
// rows on the left, the right face's on the right.
TPicture LaidOutByHand(const TPicture& frame, TLayout layout) {
    if (layout == TLayout::Stacked) return frame;
    TPicture laidOut({frame.Size.Width * kFaceCount, kFaceHeight});
    for (int32_t face = 0; face < kFaceCount; ++face)
        for (int32_t y = 0; y < kFaceHeight; ++y)
            for (int32_t x = 0; x < frame.Size.Width; ++x)
                laidOut.Set(x + face * frame.Size.Width, y, frame.Get(x, y + face * kFaceHeight));
    return laidOut;
}

bool TurnedAQuarter(TRotation rotation) {
    return rotation == TRotation::Quarter || rotation == TRotation::ThreeQuarters;
}

// The upright picture turned by a plain loop, as it must lie in the buffer
// of a panel mounted turned clockwise by `rotation`.
TPicture TurnedByHand(const TPicture& upright, TRotation rotation) {
    const int32_t w = upright.Size.Width, h = upright.Size.Height;
    TPicture turned(TurnedAQuarter(rotation) ? TSize{h, w} : TSize{w, h});
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const auto p = upright.Get(x, y);
            switch (rotation) {
                case TRotation::Upright:
                    turned.Set(x, y, p);
                    break;
                case TRotation::Quarter:
                    turned.Set(y, w - 1 - x, p);
                    break;
                case TRotation::Half:
                    turned.Set(w - 1 - x, h - 1 - y, p);
                    break;
                case TRotation::ThreeQuarters:
                    turned.Set(h - 1 - y, x, p);
                    break;
            }
        }
    return turned;
}

struct TArrangementCase {
    TSize Target;  // the physical one: the panel's buffer
    TScale Scale;
    TLayout Layout;
    TRotation Rotation;
};

std::string Describe(const TArrangementCase& c) {
    return Describe(c.Target, c.Scale) + (c.Layout == TLayout::SideBySide ? ", side by side" : ", stacked") +
           ", turned " + std::to_string(static_cast<int>(c.Rotation));
}

void PrintTo(const TArrangementCase& c, std::ostream* out) { *out << Describe(c); }

// What a view arranged so must show: the stacked, upright view's picture of
// the laid-out frame in the target turned upright, turned back by hand.
TPicture Arranged(const TPicture& frame, const TArrangementCase& c) {
    const TSize upright = TurnedAQuarter(c.Rotation) ? TSize{c.Target.Height, c.Target.Width} : c.Target;
    return TurnedByHand(Scaled(LaidOutByHand(frame, c.Layout), upright, c.Scale), c.Rotation);
}

TPicture FromPlugIn(TDrawingTarget& drawn) {
    TPicture frame(kMeter);
    for (int32_t y = 0; y < kMeter.Height; ++y)
        std::memcpy(frame.At(0, y), drawn.Pixels() + ptrdiff_t{y} * drawn.Stride(), size_t(kMeter.Width) * 4);
    return frame;
}

// An update equal to the arranged picture of its frame, which wrote nothing
// outside the rectangles it returned, all of them inside the target.
void ExpectArranged(const TArrangementCase& c, const TPicture& frame, const TPicture& before, const TPicture& target,
                    const std::vector<TRect>& written) {
    ASSERT_EQ(target.Pixels, Arranged(frame, c).Pixels) << Describe(c);
    TPicture outside = target;
    for (const TRect& r : written) {
        ASSERT_TRUE((TRect{0, 0, c.Target.Width, c.Target.Height}.Contains(r))) << Describe(c);
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            std::memcpy(outside.At(r.Left, y), before.At(r.Left, y), size_t(r.Width()) * 4);
    }
    ASSERT_EQ(outside.Pixels, before.Pixels) << Describe(c);
}

class Arrangements : public ::testing::TestWithParam<TArrangementCase> {};

// Every pixel counts: noise, whole and then changed all over, at the edges,
// across the faces' boundary and where they meet side by side.
TEST_P(Arrangements, ShowTheLaidOutPictureTurned) {
    const TArrangementCase& c = GetParam();
    TPicture frame = Noise(kMeter, 9);
    TPicture target(c.Target);
    TScaledView view(kMeter, c.Target, c.Scale, TPixelOrder::Bgra, TChanges::Anywhere, c.Layout, c.Rotation);
    const TPicture blank = target;
    const std::vector<TRect> first =
        view.Update(frame.Pixels.data(), frame.Stride, target.Pixels.data(), target.Stride);
    ASSERT_EQ(first, std::vector<TRect>{(TRect{0, 0, c.Target.Width, c.Target.Height})});
    ExpectArranged(c, frame, blank, target, first);

    const std::vector<std::vector<TRect>> changes = {
        {{637, 469, 638, 470}, {0, 0, 1, 1}},
        {{0, 230, 638, 240}},
        {{636, 10, 638, 20}, {0, 240, 2, 250}},
        {{100, 40, 423, 116}, {120, 275, 443, 351}, {400, 60, 567, 132}},
    };
    std::mt19937 random(10);
    for (const auto& change : changes) {
        for (const TRect& r : change)
            FillRect(frame, r, {uint8_t(random()), uint8_t(random()), uint8_t(random()), 0xFF});
        const TPicture before = target;
        const std::vector<TRect> written =
            view.Update(frame.Pixels.data(), frame.Stride, target.Pixels.data(), target.Stride);
        ExpectArranged(c, frame, before, target, written);
    }
}

// The plug-in's own frames, the meter rising over the scale and falling,
// compared in its displays alone: each change found in either layout.
TEST_P(Arrangements, ShowEveryFrameOfThePlugIn) {
    const TArrangementCase& c = GetParam();
    TMeterHost meter(BVM_PLUGIN_PATH, kMeter.Width, kMeter.Height);
    TDrawingTarget drawn(kMeter.Width, kMeter.Height);
    TPicture target(c.Target);
    TScaledView view(kMeter, c.Target, c.Scale, TPixelOrder::Bgra, TChanges::MeterDisplays, c.Layout, c.Rotation);
    for (const float peak : {0.0f, 0.3f, 1.0f, 2.5f, 5.0f, 5.0f, 1.0f, 0.0f, 0.0f}) {
        meter.Draw(drawn.Handle(), peak, peak / 2);
        const TPicture before = target;
        const std::vector<TRect> written =
            view.Update(drawn.Pixels(), drawn.Stride(), target.Pixels.data(), target.Stride);
        ExpectArranged(c, FromPlugIn(drawn), before, target, written);
    }
}

std::vector<TArrangementCase> ArrangementCases() {
    std::vector<TArrangementCase> cases;
    const TRotation rotations[] = {TRotation::Upright, TRotation::Quarter, TRotation::Half, TRotation::ThreeQuarters};
    for (const TRotation rotation : rotations) {
        // A wide panel, the same mounted upright, full HD, a small panel,
        // and one smaller than the meter.
        for (const TSize target :
             {TSize{1280, 400}, TSize{400, 1280}, TSize{1920, 1080}, TSize{800, 480}, TSize{300, 200}})
            for (const TLayout layout : {TLayout::Stacked, TLayout::SideBySide})
                cases.push_back({target, TScale::Fit(), layout, rotation});
        // At a factor, cut at the right and bottom of the upright target.
        cases.push_back({{1000, 700}, {1.5}, TLayout::SideBySide, rotation});
        // Copied, centred with margins.
        cases.push_back({{700, 500}, {1}, TLayout::Stacked, rotation});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Panels, Arrangements, ::testing::ValuesIn(ArrangementCases()),
                         [](const ::testing::TestParamInfo<TArrangementCase>& info) {
                             const TArrangementCase& c = info.param;
                             return std::to_string(c.Target.Width) + "x" + std::to_string(c.Target.Height) + "_" +
                                    (c.Scale.IsFit() ? "fit"
                                                     : std::to_string(static_cast<int>(c.Scale.Factor * 100)) + "pc") +
                                    (c.Layout == TLayout::SideBySide ? "_side_by_side" : "_stacked") + "_turned" +
                                    std::to_string(static_cast<int>(c.Rotation));
                         });

// At a whole factor each source pixel is a block of its own colour: the
// pixel Map names shows it, however the faces lie and the panel is turned.
TEST(Arrangement, EachSourcePixelsCentreShowsIt) {
    const TPicture frame = Noise(kMeter, 11);
    for (const TLayout layout : {TLayout::Stacked, TLayout::SideBySide})
        for (const TRotation rotation :
             {TRotation::Upright, TRotation::Quarter, TRotation::Half, TRotation::ThreeQuarters}) {
            const TSize upright = layout == TLayout::SideBySide ? TSize{2600, 500} : TSize{1300, 960};
            const TSize target = TurnedAQuarter(rotation) ? TSize{upright.Height, upright.Width} : upright;
            TPicture picture(target);
            TScaledView view(kMeter, target, {2}, TPixelOrder::Bgra, TChanges::Anywhere, layout, rotation);
            view.Update(frame.Pixels.data(), frame.Stride, picture.Pixels.data(), picture.Stride);
            for (int32_t y = 0; y < kMeter.Height; ++y)
                for (int32_t x = 0; x < kMeter.Width; ++x) {
                    const TPoint shown = view.Map({x, y});
                    ASSERT_TRUE((TRect{0, 0, target.Width, target.Height}.Contains(shown.X, shown.Y)));
                    ASSERT_EQ(picture.Get(shown.X, shown.Y), frame.Get(x, y))
                        << x << "," << y << " at " << Describe({target, {2}, layout, rotation});
                }
        }
}

struct TAutoLayoutCase {
    TSize Target;
    TRotation Rotation;
    TScale Scale;
    TLayout Chosen;
};

TEST(Arrangement, AutoLayoutShowsTheFacesLarger) {
    const TAutoLayoutCase cases[] = {
        // A wide panel: about 1.0 side by side, 0.85 stacked.
        {{1280, 400}, TRotation::Upright, TScale::Fit(), TLayout::SideBySide},
        // The same panel's buffer, mounted turned a quarter either way.
        {{400, 1280}, TRotation::Quarter, TScale::Fit(), TLayout::SideBySide},
        {{400, 1280}, TRotation::ThreeQuarters, TScale::Fit(), TLayout::SideBySide},
        // Upright, it is tall: stacked.
        {{400, 1280}, TRotation::Upright, TScale::Fit(), TLayout::Stacked},
        {{800, 480}, TRotation::Upright, TScale::Fit(), TLayout::Stacked},
        {{1920, 1080}, TRotation::Upright, TScale::Fit(), TLayout::Stacked},
        {{1920, 1080}, TRotation::Half, TScale::Fit(), TLayout::Stacked},
        // At a fixed factor, the layout that fits the panel's shape.
        {{1280, 400}, TRotation::Upright, {2}, TLayout::SideBySide},
        // At a factor of 1 the plug-in draws in the target itself.
        {{1280, 400}, TRotation::Upright, {1}, TLayout::Stacked},
    };
    for (const TAutoLayoutCase& c : cases)
        EXPECT_EQ(AutoLayout(kMeter, c.Target, c.Rotation, c.Scale), c.Chosen)
            << Describe({c.Target, c.Scale, c.Chosen, c.Rotation});
}

TEST(Arrangement, SideBySideOnlyForTheMetersOwnFramesScaled) {
    const auto sideBySide = [](TSize source, TSize target, TScale scale) {
        return TScaledView(source, target, scale, TPixelOrder::Bgra, TChanges::Anywhere, TLayout::SideBySide);
    };
    EXPECT_THROW(sideBySide(kMeter, {1280, 400}, {1}), std::invalid_argument);
    EXPECT_THROW(sideBySide({1280, 400}, {1280, 400}, {1}), std::invalid_argument);
    EXPECT_THROW(sideBySide({700, 500}, {1280, 400}, TScale::Fit()), std::invalid_argument);
    EXPECT_NO_THROW(sideBySide(kMeter, {1280, 400}, {2}));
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

// Every set of row kernels (the portable one and, where the processor has
// them, AVX2 or NEON) makes the same pictures, in both orders, enlarged and reduced,
// upright and turned.
TEST(Kernels, AllMakeTheSamePicture) {
    const TPicture frame = Noise(kMeter, 7);
    for (const TSize scaled : {TSize{1466, 1080}, TSize{1276, 940}, TSize{400, 295}, TSize{160, 118}, kMeter})
        for (const TPixelOrder order : {TPixelOrder::Bgra, TPixelOrder::Rgba})
            for (const TRotation rotation :
                 {TRotation::Upright, TRotation::Quarter, TRotation::Half, TRotation::ThreeQuarters}) {
                std::vector<TPicture> pictures;
                for (const TRowKernels& kernels : RunnableRowKernels()) {
                    TScaler scaler(kMeter, scaled, kernels);
                    TPicture& picture =
                        pictures.emplace_back(TurnedAQuarter(rotation) ? TSize{scaled.Height, scaled.Width} : scaled);
                    const ptrdiff_t pixel = 4, row = picture.Stride;
                    const TLanding landings[] = {
                        {picture.At(0, 0), pixel, row},
                        {picture.At(0, scaled.Width - 1), -row, pixel},
                        {picture.At(scaled.Width - 1, scaled.Height - 1), -pixel, -row},
                        {picture.At(scaled.Height - 1, 0), row, -pixel},
                    };
                    scaler.Scale(frame.Pixels.data(), frame.Stride, {0, 0, scaled.Width, scaled.Height},
                                 landings[static_cast<int>(rotation) / 90], order);
                }
                for (const TPicture& picture : pictures)
                    EXPECT_EQ(picture.Pixels, pictures.front().Pixels)
                        << scaled.Width << "x" << scaled.Height << " turned " << static_cast<int>(rotation);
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
