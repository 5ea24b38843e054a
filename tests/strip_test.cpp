// The fluorescent display beside the meter: the text each script sets on
// its dots, the strip and the clock its renderer draws, where a screen
// leaves it room, and a real window (SDL on an X server of the test's own)
// showing exactly what the renderer drew, turned as the panel is mounted,
// written once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include "artwork/geometry.h"
#include "tests/support/strip_band.h"
#include "tools/live/screen/window.h"
#include "tools/live/strip/dot_font.h"
#include "tools/live/strip/info_show.h"
#include "tools/live/strip/strip_room.h"
#include "tools/live/strip/vfd.h"
// Last: Xlib's macros (None) would rename the screen's names.
#include "tests/support/x_display.h"

namespace bvm::live {
namespace {

using namespace std::chrono_literals;
using host::TLayout;
using host::TRotation;
using host::TScale;

// A character no font has (unassigned): each font's box for it.
constexpr char kNoCharacter[] = "\u0378";
constexpr int32_t kSize = 13, kRows = 16, kBaseline = 12;

std::string Utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

int32_t LitDots(const TDotLine& line) { return static_cast<int32_t>(std::count(line.Lit.begin(), line.Lit.end(), 1)); }

// Each character of every script a title comes in is set from a font that
// has it: dots of its own, neither the box of a missing character nor a
// question mark.
struct TScriptCase {
    const char* Name;
    const char* Text;
};

class Scripts : public ::testing::TestWithParam<TScriptCase> {};

TEST_P(Scripts, ShowEveryCharacterAsItsOwnDots) {
    const TDotFont font;
    const TDotLine box = font.Set(kNoCharacter, kSize, kRows, kBaseline);
    const TDotLine question = font.Set("?", kSize, kRows, kBaseline);
    EXPECT_EQ(box.Missing, 1);
    for (const char32_t c : DecodeUtf8(GetParam().Text)) {
        if (c == U' ') continue;
        const std::string one = Utf8(c);
        const TDotLine line = font.Set(one, kSize, kRows, kBaseline);
        EXPECT_EQ(line.Missing, 0) << one;
        EXPECT_GT(LitDots(line), 0) << one;
        EXPECT_NE(line.Lit, box.Lit) << one;
        EXPECT_NE(line.Lit, question.Lit) << one;
    }
}

INSTANTIATE_TEST_SUITE_P(Strip, Scripts,
                         ::testing::Values(TScriptCase{"Latin", "Zoë Ærø Łódź"}, TScriptCase{"Greek", "Λίμνη κύκνων"},
                                           TScriptCase{"Cyrillic", "Чайковский"}, TScriptCase{"Chinese", "天鹅湖"},
                                           TScriptCase{"Japanese", "東京の夜ギター"},
                                           TScriptCase{"Korean", "서울의 밤"}),
                         [](const ::testing::TestParamInfo<TScriptCase>& info) { return info.param.Name; });

TEST(Strip, CountsWhatNoFontHasAndReplacesBrokenBytes) {
    const TDotFont font;
    EXPECT_EQ(font.Set(std::string("a") + kNoCharacter + "b", kSize, kRows, kBaseline).Missing, 1);
    struct TCase {
        std::string Bytes;
        std::u32string Characters;
    };
    for (const TCase& c : {TCase{"a\xC3\xA9", U"aé"}, TCase{"\xC3", U"\uFFFD"}, TCase{"\xC0\xAF", U"\uFFFD\uFFFD"},
                           TCase{"\xED\xA0\x80z", U"\uFFFD\uFFFD\uFFFDz"}, TCase{"\xF0\x9F\x8E\xB5", U"\U0001F3B5"},
                           TCase{"\xFF", U"\uFFFD"}})
        EXPECT_EQ(DecodeUtf8(c.Bytes), c.Characters) << c.Bytes;
}

TEST(Strip, WritesTheTimeIntoATrackAsAPlayerDoes) {
    const std::pair<int64_t, const char*> cases[] = {{0, "0:00"},          {7, "0:07"},       {222, "3:42"},
                                                     {3599, "59:59"},      {3723, "1:02:03"}, {-4, "0:00"},
                                                     {360000, "100:00:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ElapsedText(std::chrono::seconds(seconds)), text);
}

bool Same(const TVfdImage& a, const TVfdImage& b) { return a.Size == b.Size && a.Pixels == b.Pixels; }

TVfdImage Strip(const TVfd& vfd, const TStripText& text, int64_t scroll, TSize size) {
    TVfdImage image;
    image.Resize(size);
    vfd.DrawStrip(text, scroll, image);
    return image;
}

// Pixels as bright as a lit dot's heart.
int64_t LitPixels(const TVfdImage& image) {
    int64_t lit = 0;
    for (size_t i = 0; i < image.Pixels.size(); i += 4) lit += image.Pixels[i + 1] > 200;
    return lit;
}

TEST(Strip, ScrollsALongTitleAroundAndKeepsAShortOneStill) {
    const TVfd vfd;
    constexpr TSize kBand{1280, 82};
    const TStripText shortText{"Miles Davis", "So What", 222s};
    const TStripText longText{"Пётр Ильич Чайковский",
                              "Лебединое озеро, соч. 20: Действие II, сцена 10 — Λίμνη των κύκνων — 天鹅湖", 3725s};
    EXPECT_FALSE(vfd.Scrolls(shortText, kBand));
    EXPECT_TRUE(vfd.Scrolls(longText, kBand));
    EXPECT_TRUE(Same(Strip(vfd, shortText, 0, kBand), Strip(vfd, shortText, 50, kBand)));
    const TVfdImage start = Strip(vfd, longText, 0, kBand);
    EXPECT_GT(LitPixels(start), 0);
    EXPECT_FALSE(Same(start, Strip(vfd, longText, 1, kBand)));
    // Round and round: a whole turn later, the same.
    int64_t turn = 1;
    while (!Same(start, Strip(vfd, longText, turn, kBand)) && turn < 100000) ++turn;
    EXPECT_GT(turn, 200);
    EXPECT_TRUE(Same(Strip(vfd, longText, 7, kBand), Strip(vfd, longText, turn + 7, kBand)));
    // The time moves on its own.
    EXPECT_FALSE(Same(Strip(vfd, shortText, 0, kBand), Strip(vfd, {"Miles Davis", "So What", 223s}, 0, kBand)));
    // The same words from another renderer: the picture depends on them alone.
    const TVfd other;
    EXPECT_TRUE(Same(Strip(vfd, longText, 33, kBand), Strip(other, longText, 33, kBand)));
}

// Drawn over what it drew before, only what changed is written, and the
// picture is the one drawn whole: while a title scrolls, its time moves on
// and another track comes.
TEST(Strip, DrawsOverItselfAsItWouldDrawAnew) {
    const TVfd vfd;
    constexpr TSize kBand{1280, 82};
    TVfdImage image;
    image.Resize(kBand);
    std::vector<uint8_t> shown;
    const TStripText first{"Пётр Ильич Чайковский", "Лебединое озеро, соч. 20 — 天鹅湖 — Λίμνη των κύκνων", 1s};
    const TStripText next{"Miles Davis", "So What", 0s};
    for (int64_t step = 0; step < 60; ++step) {
        TStripText text = step < 40 ? first : next;
        text.Elapsed += std::chrono::seconds(step / 10);
        const TVfdImage before = image;
        const TRect changed = vfd.UpdateStrip(text, step, image, shown);
        const TVfdImage whole = Strip(vfd, text, step, kBand);
        ASSERT_TRUE(Same(image, whole)) << step;
        // Outside what it says it changed, the picture before.
        if (step == 0) continue;
        for (int32_t y = 0; y < kBand.Height; ++y)
            for (int32_t x = 0; x < kBand.Width; ++x)
                if (!changed.Contains(x, y))
                    ASSERT_EQ(std::memcmp(&image.Pixels[(size_t(y) * kBand.Width + x) * 4],
                                          &before.Pixels[(size_t(y) * kBand.Width + x) * 4], 4),
                              0)
                        << step << " at " << x << "," << y;
    }
}

// What the frame loop shows from the board: a new track at the very next
// frame, drawn over the last with no blank frame between; a still title
// drawn again only when its second turns; nothing playing, black.
TEST(Strip, ShowsANewTrackAtTheNextFrameAndAStillOneOnlyEachSecond) {
    using TClock = std::chrono::steady_clock;
    const TVfd vfd;
    constexpr TSize kBand{1280, 82};
    TVfdImage panel;
    panel.Resize(kBand);
    TInfoShow show([](const std::string&) {});
    TNowPlayingBoard board;
    const TClock::time_point start = TClock::now();
    const auto track = [&](const std::string& artist, const std::string& title, TClock::time_point since) {
        TNowPlaying playing;
        playing.Artist = artist;
        playing.Title = title;
        playing.Elapsed = std::chrono::duration<double>(10.5);
        playing.Since = since;
        playing.Playing = true;
        return playing;
    };
    board.Publish(track("Miles Davis", "So What", start));
    TClock::time_point now = start;
    EXPECT_FALSE(show.Frame(board.Read(), false, now, panel).IsEmpty());
    EXPECT_TRUE(Same(panel, Strip(vfd, {"Miles Davis", "So What", 10s}, 0, kBand)));
    int drawn = 0;
    for (int frame = 1; frame < 60; ++frame)
        drawn += !show.Frame(board.Read(), false, now + frame * 33ms, panel).IsEmpty();
    // 10.5 s and on: the second turns at 11 and 12 s.
    EXPECT_EQ(drawn, 2);
    EXPECT_FALSE(show.Moving());

    now += 2s;
    board.Publish(track("Чайковский", "天鹅湖", now));
    EXPECT_FALSE(show.Frame(board.Read(), false, now, panel).IsEmpty());
    EXPECT_TRUE(Same(panel, Strip(vfd, {"Чайковский", "天鹅湖", 10s}, 0, kBand)));

    // Nothing plays: black at the next frame, and nothing more to draw;
    // the board, not the strip, holds a title between tracks.
    board.Publish(std::nullopt);
    const TClock::time_point out = now + 33ms;
    EXPECT_FALSE(show.Frame(board.Read(), false, out, panel).IsEmpty());
    EXPECT_EQ(std::count(panel.Pixels.begin(), panel.Pixels.end(), 0), std::ssize(panel.Pixels));
    EXPECT_FALSE(show.Moving());
    EXPECT_TRUE(show.Frame(board.Read(), false, out + 33ms, panel).IsEmpty());
}

TEST(Strip, ShowsTheClockLargeWithTheDate) {
    const TVfd vfd;
    std::tm time{};
    time.tm_hour = 21;
    time.tm_min = 7;
    time.tm_mday = 14;
    time.tm_mon = 11;
    time.tm_year = 126;
    time.tm_wday = 1;
    const auto clock = [&](const std::tm& t, TSize size) {
        TVfdImage image;
        image.Resize(size);
        vfd.DrawClock(t, image);
        return image;
    };
    std::tm later = time;
    later.tm_min = 8;
    const TVfdImage bar = clock(time, {1280, 400});
    EXPECT_FALSE(Same(bar, clock(later, {1280, 400})));
    // Much of the screen lit: the time large, and the date.
    EXPECT_GT(LitPixels(bar), 1280 * 400 / 20);
    std::tm nextDay = time;
    nextDay.tm_mday = 15;
    nextDay.tm_wday = 2;
    EXPECT_FALSE(Same(bar, clock(nextDay, {1280, 400})));
    // On a panel turned upright, narrow and tall, the date fits as well.
    EXPECT_FALSE(Same(clock(time, {400, 1280}), clock(nextDay, {400, 1280})));
}

// Where the strip goes: the layouts auto picks on the usual screens; auto
// only where a readable band is left, strip making room for it.
struct TRoomCase {
    const char* Name;
    TSize Target;
    TRotation Rotation;
    TInfo Info;
    TScale Scale;
    TRect Strip;  // upright
    bool Shrunk;  // the faces smaller than without the strip
};

class Rooms : public ::testing::TestWithParam<TRoomCase> {};

TEST_P(Rooms, LeaveTheStripABandReadAcrossARoom) {
    const TRoomCase& c = GetParam();
    const TViewOptions options{c.Scale, std::nullopt, c.Rotation, c.Info};
    const TRoom room = RoomFor(c.Target, options, c.Rotation);
    EXPECT_EQ(room.Strip, c.Strip);
    const TRoom without = RoomFor(c.Target, {c.Scale, std::nullopt, c.Rotation, TInfo::Off}, c.Rotation);
    const host::TScaledView shown = MakeView({kBackgroundWidth, kBackgroundHeight}, c.Target, options, c.Rotation);
    const host::TScaledView unshrunk = MakeView({kBackgroundWidth, kBackgroundHeight}, c.Target,
                                                {c.Scale, std::nullopt, c.Rotation, TInfo::Off}, c.Rotation);
    EXPECT_EQ(shown.Placement().Factor < unshrunk.Placement().Factor, c.Shrunk);
    // The strip never covers the faces.
    EXPECT_TRUE(Intersect(room.Strip, shown.Placement().Meter).IsEmpty());
    EXPECT_EQ(without.Strip, TRect{});
}

INSTANTIATE_TEST_SUITE_P(
    Strip, Rooms,
    ::testing::Values(
        // Side by side on a bar panel: about 80 pixels below the faces.
        TRoomCase{"BarPanel", {1280, 400}, TRotation::Upright, TInfo::Auto, TScale::Fit(), {0, 318, 1280, 400}, false},
        TRoomCase{
            "BarPanelStrip", {1280, 400}, TRotation::Upright, TInfo::Strip, TScale::Fit(), {0, 318, 1280, 400}, false},
        // The same panel mounted turned: the band below the faces as seen.
        TRoomCase{
            "BarPanelTurned", {400, 1280}, TRotation::Quarter, TInfo::Auto, TScale::Fit(), {0, 318, 1280, 400}, false},
        // Stacked on a television: a column at the side.
        TRoomCase{
            "Television", {1920, 1080}, TRotation::Upright, TInfo::Auto, TScale::Fit(), {1693, 0, 1920, 1080}, false},
        // A small screen the faces nearly fill: auto shows nothing, strip
        // makes room at the side, where the faces lose least.
        TRoomCase{"SmallScreen", {800, 480}, TRotation::Upright, TInfo::Auto, TScale::Fit(), {}, false},
        TRoomCase{
            "SmallScreenStrip", {800, 480}, TRotation::Upright, TInfo::Strip, TScale::Fit(), {608, 0, 800, 480}, true},
        TRoomCase{"None", {1280, 400}, TRotation::Upright, TInfo::Off, TScale::Fit(), {}, false},
        // At a factor the faces keep their size; the band is what is left.
        TRoomCase{"AtAFactor", {1280, 400}, TRotation::Upright, TInfo::Strip, TScale{0.5}, {0, 259, 1280, 400}, false}),
    [](const ::testing::TestParamInfo<TRoomCase>& info) { return info.param.Name; });

// A real window: the band shows exactly the renderer's strip, turned as
// the panel is mounted; a frame with nothing new writes nothing; the clock
// takes the whole window and leaves it to the meter again, whole.
struct TWindowCase {
    const char* Name;
    TSize Window;
    TRotation Rotation;
};

class InAWindow : public ::testing::TestWithParam<TWindowCase> {};

// The upright picture `image` as the target turned by `rotation` shows it at `where`.
bool Shows(const std::vector<uint8_t>& picture, TSize target, TRotation rotation, const TRect& where,
           const TVfdImage& image) {
    return test::SameColours(test::UprightBand(picture.data(), target, rotation, where), image);
}

TEST_P(InAWindow, ShowsWhatTheRendererDrawsOnce) {
    const TWindowCase& c = GetParam();
    test::TXDisplay display(24, 1920, 1280);
    setenv("DISPLAY", display.Name().c_str(), 1);
    TViewOptions view;
    view.Rotation = c.Rotation;
    TMeterWindow window({c.Window, view, false, false});
    window.Prepare();
    const TSize size = window.Size();
    ASSERT_EQ(size, c.Window);
    const TRoom room = RoomFor(size, view, c.Rotation);
    ASSERT_FALSE(room.Strip.IsEmpty());
    ASSERT_EQ(window.Panel().Size, (TSize{room.Strip.Width(), room.Strip.Height()}));

    const TVfd vfd;
    const TStripText text{"Björk", "Jóga — Ἀθῆναι — Москва — 東京", 65s};
    vfd.DrawStrip(text, 12, window.Panel());
    window.PanelChanged({0, 0, window.Panel().Size.Width, window.Panel().Size.Height});
    EXPECT_TRUE(window.Present());
    EXPECT_TRUE(Shows(window.Picture(), size, c.Rotation, room.Strip, Strip(vfd, text, 12, window.Panel().Size)));
    // Nothing new: nothing written.
    EXPECT_FALSE(window.Present());

    window.ShowClock(true);
    const TSize upright = c.Rotation == TRotation::Quarter ? TSize{size.Height, size.Width} : size;
    ASSERT_EQ(window.Panel().Size, upright);
    std::tm time{};
    time.tm_hour = 6;
    time.tm_min = 30;
    vfd.DrawClock(time, window.Panel());
    window.PanelChanged({0, 0, window.Panel().Size.Width, window.Panel().Size.Height});
    EXPECT_TRUE(window.Present());
    EXPECT_TRUE(Shows(window.Picture(), size, c.Rotation, {0, 0, upright.Width, upright.Height}, window.Panel()));
    EXPECT_FALSE(window.Present());
    EXPECT_FALSE(window.Whole());

    // The meter back, whole; the strip drawn again where it was.
    window.ShowClock(false);
    EXPECT_TRUE(window.Whole());
    vfd.DrawStrip(text, 12, window.Panel());
    window.PanelChanged({0, 0, window.Panel().Size.Width, window.Panel().Size.Height});
    EXPECT_TRUE(window.Present());
    EXPECT_TRUE(Shows(window.Picture(), size, c.Rotation, room.Strip, Strip(vfd, text, 12, window.Panel().Size)));
    unsetenv("DISPLAY");
}

INSTANTIATE_TEST_SUITE_P(Strip, InAWindow,
                         ::testing::Values(TWindowCase{"BarPanel", {1280, 400}, TRotation::Upright},
                                           TWindowCase{"BarPanelTurned", {400, 1280}, TRotation::Quarter},
                                           TWindowCase{"Television", {1920, 1080}, TRotation::Upright},
                                           TWindowCase{"UpsideDown", {1280, 400}, TRotation::Half}),
                         [](const ::testing::TestParamInfo<TWindowCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace bvm::live
