// What is playing, on the screen of brisvaldomatics-live as a user runs it:
// MPD with music of the test's own, tagged in every kind of script, playing
// into its pipe, which the meter hears; mpv on a session bus of the test's
// own; the window on an X server of the test's own. The strip is compared
// with what the display's renderer draws for that text, and watched as
// tracks change and MPD goes and comes back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "artwork/geometry.h"
#include "tests/support/mpd_server.h"
#include "tests/support/players.h"
#include "tests/support/plugin_frame.h"
#include "tests/support/strip_band.h"
#include "tools/live/screen/screen.h"
#include "tools/live/strip/vfd.h"
// Last: Xlib's macros (None) would rename the screen's names.
#include "tests/support/live_program.h"
#include "tests/support/x_display.h"

namespace bvm {
namespace {

using namespace std::chrono_literals;
using host::TRotation;
using live::TInfo;
using live::TStripText;
using live::TVfdImage;
using test::SameColours;
using test::TEnvironment;
using test::TMpdServer;
using test::TProcess;
using test::TTempFolder;
using test::TXDisplay;
using TClock = std::chrono::steady_clock;

// Long enough for anything on a machine however busy; only a guard against hanging.
constexpr auto kPatience = 30s;
constexpr char kMpdFormat[] = "44100:16:2";

struct TTrack {
    const char* File;
    std::optional<std::string> Artist, Title;
    TStripText Shown;  // paused at its start
};

const std::string kLongTitle =
    "A Title Far Too Long For Any Strip Of Any Screen, Which Goes On And On Past Where Anyone Would Stop Reading";

std::vector<TTrack> Tracks() {
    return {
        {"ascii.flac", "Miles Davis", "Blue in Green", {"Miles Davis", "Blue in Green", 0s}},
        {"latin1.mp3",
         "Françoise Hardy",
         "Ça plane, déjà vu à Zürich",
         {"Françoise Hardy", "Ça plane, déjà vu à Zürich", 0s}},
        {"cyrillic.flac", "Кино", "Группа крови", {"Кино", "Группа крови", 0s}},
        {"cjk.flac", "坂本龍一", "戦場のメリークリスマス", {"坂本龍一", "戦場のメリークリスマス", 0s}},
        {"long.flac", "Artist", kLongTitle, {"Artist", kLongTitle, 0s}},
        // No tags: the file's name.
        {"untagged.wav", std::nullopt, std::nullopt, {"", "untagged.wav", 0s}},
    };
}

// MPD's music: one file of each track.
class TMusic {
public:
    TMusic() {
        for (const TTrack& t : Tracks()) test::MakeTrack(FMusic, t.File, t.Artist, t.Title);
    }
    const TTempFolder& Folder() const { return FMusic; }

private:
    TTempFolder FMusic{"strip-music"};
};

const TTrack& Track(const std::string& file) {
    static const std::vector<TTrack> tracks = Tracks();
    return *std::ranges::find_if(tracks, [&](const TTrack& t) { return t.File == file; });
}

// A screen the program is shown on: its window's size and how it is turned.
struct TScreenCase {
    const char* Name;
    TSize Window;
    TRotation Rotation;
    TInfo Info;
};

std::vector<std::string> Arguments(const TScreenCase& c) {
    return {"--size",   std::to_string(c.Window.Width) + "x" + std::to_string(c.Window.Height),
            "--rotate", std::to_string(static_cast<int>(c.Rotation)),
            "--info",   c.Info == TInfo::Strip ? "strip" : "auto"};
}

bool Black(const TVfdImage& band) {
    for (size_t i = 0; i < band.Pixels.size(); i += 4)
        if (band.Pixels[i] || band.Pixels[i + 1] || band.Pixels[i + 2]) return false;
    return true;
}

// The program in a window on an X server of the test's own, learning what
// plays from the players the test starts, and its strip as it shows it.
class OnTheStrip : public ::testing::Test {
protected:
    // Starts the program on `screen`, metering `source`, with these changes
    // to its environment; true once its window shows.
    bool Start(const TScreenCase& screen, const std::string& source, const TEnvironment& changes) {
        FScreen = screen;
        FStrip = live::RoomFor(screen.Window, {host::TScale::Fit(), std::nullopt, screen.Rotation, screen.Info},
                               screen.Rotation)
                     .Strip;
        TEnvironment environment{{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"MPD_HOST", FLogs / "no-mpd"}};
        for (const auto& [name, value] : changes) environment[name] = value;
        std::vector<std::string> arguments = Arguments(screen);
        arguments.insert(arguments.end(), {"--gain", "0", "--source", source, "--shairport-pipe", FLogs / "no-pipe"});
        if (source.starts_with("fifo:")) arguments.insert(arguments.end(), {"--fifo-format", kMpdFormat});
        FLive.emplace(test::StartLive(arguments, environment, &FDisplay, FLogs.Path()));
        FWindow = FDisplay.FindWindow("Brisvaldomatics", 10s);
        return FWindow != 0;
    }
    // The program metering MPD's pipe and following MPD.
    bool StartOnMpd(const TScreenCase& screen) {
        FMpd.emplace(Music().Folder().Path(), kMpdFormat);
        return Start(screen, "fifo:" + FMpd->Pipe(), {{"MPD_HOST", FMpd->Socket()}});
    }
    // MPD playing `file`, paused at its start: the time into it still.
    void PlayPaused(const std::string& file) {
        FMpd->Play(file);
        FMpd->Control({"pause"});
        FMpd->Control({"seek", "0"});
    }

    // The band as the window shows it, turned upright; none while the
    // window cannot be read.
    std::optional<TVfdImage> Band() {
        const test::TImage picture = FDisplay.Image(FWindow);
        if (picture.Width != FScreen.Window.Width || picture.Height != FScreen.Window.Height) return std::nullopt;
        return test::UprightBand(picture.Bgra.data(), FScreen.Window, FScreen.Rotation, FStrip);
    }
    // What the renderer draws for `text` in the band.
    TVfdImage Drawn(const TStripText& text, int64_t scroll = 0) const {
        TVfdImage image;
        image.Resize({FStrip.Width(), FStrip.Height()});
        FVfd.DrawStrip(text, scroll, image);
        return image;
    }
    // Waits until the band shows `wanted`; false if it never did.
    bool Shows(const TVfdImage& wanted) {
        return test::WaitFor(
            [&] {
                const std::optional<TVfdImage> band = Band();
                return band && SameColours(*band, wanted);
            },
            kPatience);
    }
    bool ShowsBlack() {
        return test::WaitFor(
            [&] {
                const std::optional<TVfdImage> band = Band();
                return band && Black(*band);
            },
            kPatience);
    }

    // Made once for all the cases: ffmpeg is slow.
    static const TMusic& Music() {
        static const TMusic music;
        return music;
    }

    const live::TVfd FVfd;
    TXDisplay FDisplay{24, 1920, 1280};
    TTempFolder FLogs{"strip-logs"};
    std::optional<TMpdServer> FMpd;
    std::optional<TProcess> FLive;
    Window FWindow = 0;
    TScreenCase FScreen{};
    TRect FStrip;
};

constexpr TScreenCase kBarPanel{"BarPanel", {1280, 400}, TRotation::Upright, TInfo::Auto};

// Every title as MPD has it, in every script, and a file's name where it
// has no tags: the strip is the renderer's picture of that text; a title
// too long for it starts at its beginning and then scrolls, each picture
// one the renderer draws further on.
TEST_F(OnTheStrip, ShowsWhatMpdPlaysInEveryScript) {
    ASSERT_TRUE(StartOnMpd(kBarPanel)) << FLive->Errors();
    ASSERT_FALSE(FStrip.IsEmpty());
    for (const TTrack& track : Tracks()) {
        PlayPaused(track.File);
        EXPECT_TRUE(Shows(Drawn(track.Shown))) << track.File << ": " << FLive->Errors();
    }
    // The long title, paused at its start, moves on by itself.
    const TTrack& longTrack = Track("long.flac");
    ASSERT_TRUE(FVfd.Scrolls(longTrack.Shown, Drawn(longTrack.Shown).Size));
    PlayPaused(longTrack.File);
    ASSERT_TRUE(Shows(Drawn(longTrack.Shown)));
    std::optional<TVfdImage> moved;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            moved = Band();
            return moved && !SameColours(*moved, Drawn(longTrack.Shown));
        },
        kPatience));
    int64_t scroll = 1;
    while (scroll < 2000 && !SameColours(*moved, Drawn(longTrack.Shown, scroll))) ++scroll;
    EXPECT_LT(scroll, 2000) << "the band moved to a picture the renderer never draws";
}

// A new track replaces the old on the strip with no blank picture between,
// whether a client replaces MPD's queue (for a moment empty, MPD stopped)
// or MPD goes on to the next in it: every picture of the band, watched as
// closely as the window can be read, is the old track's or the new one's.
struct TChangeCase {
    const char* Name;
    // Queues the files, the first paused at its start.
    std::function<void(TMpdServer&, const std::string&, const std::string&)> Queue;
    // Goes on to the second.
    std::function<void(TMpdServer&, const std::string&)> Change;
};

class TrackChanges : public OnTheStrip, public ::testing::WithParamInterface<TChangeCase> {};

TEST_P(TrackChanges, ShowNoBlankBetween) {
    ASSERT_TRUE(StartOnMpd(kBarPanel)) << FLive->Errors();
    const TTrack& old = Track("cyrillic.flac");
    const TTrack& next = Track("cjk.flac");
    GetParam().Queue(*FMpd, old.File, next.File);
    const TVfdImage oldBand = Drawn(old.Shown);
    ASSERT_TRUE(Shows(oldBand));
    // The new track from its start, its time moving on.
    std::vector<TVfdImage> nextBands;
    for (int second = 0; second < 60; ++second) {
        TStripText text = next.Shown;
        text.Elapsed = std::chrono::seconds(second);
        nextBands.push_back(Drawn(text));
    }
    int olds = 0, blanks = 0, others = 0;
    const auto asked = TClock::now();
    std::optional<TClock::time_point> shown;
    std::thread change([&] { GetParam().Change(*FMpd, next.File); });
    for (const auto end = asked + kPatience; !shown && TClock::now() < end;) {
        const std::optional<TVfdImage> band = Band();
        if (!band) continue;
        if (SameColours(*band, oldBand))
            ++olds;
        else if (std::ranges::any_of(nextBands, [&](const TVfdImage& b) { return SameColours(*band, b); }))
            shown = TClock::now();
        else
            ++(Black(*band) ? blanks : others);
    }
    change.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(blanks, 0);
    EXPECT_EQ(others, 0);
    if (shown)
        std::printf("the new track on the strip %.0f ms after mpc was asked for it, %d pictures of the old seen\n",
                    std::chrono::duration<double, std::milli>(*shown - asked).count(), olds);
}

void PausedAtStart(TMpdServer& mpd) {
    mpd.Control({"pause"});
    mpd.Control({"seek", "0"});
}

INSTANTIATE_TEST_SUITE_P(
    Strip, TrackChanges,
    ::testing::Values(TChangeCase{"QueueReplaced",
                                  [](TMpdServer& mpd, const std::string& first, const std::string&) {
                                      mpd.Play(first);
                                      PausedAtStart(mpd);
                                  },
                                  [](TMpdServer& mpd, const std::string& second) { mpd.Play(second); }},
                      TChangeCase{"NextInTheQueue",
                                  [](TMpdServer& mpd, const std::string& first, const std::string& second) {
                                      mpd.Play(first);
                                      mpd.Control({"add", second});
                                      PausedAtStart(mpd);
                                  },
                                  [](TMpdServer& mpd, const std::string&) { mpd.Control({"next"}); }}),
    [](const ::testing::TestParamInfo<TChangeCase>& info) { return info.param.Name; });

// MPD stopped, the strip goes black; started again, it shows what MPD plays.
TEST_F(OnTheStrip, GoesQuietWithMpdAndComesBack) {
    ASSERT_TRUE(StartOnMpd(kBarPanel)) << FLive->Errors();
    const TTrack& track = Track("latin1.mp3");
    PlayPaused(track.File);
    ASSERT_TRUE(Shows(Drawn(track.Shown)));
    FMpd->Stop();
    EXPECT_TRUE(ShowsBlack());
    FMpd->Start();
    PlayPaused(track.File);
    EXPECT_TRUE(Shows(Drawn(track.Shown))) << FLive->Errors();
    EXPECT_TRUE(FLive->Running());
}

// A desktop player through MPRIS, on a session bus of the test's own.
TEST_F(OnTheStrip, ShowsWhatAnMprisPlayerPlays) {
    const TTempFolder folder("strip-mpris");
    const TTrack& track = Track("cjk.flac");
    test::MakeTrack(folder, track.File, track.Artist, track.Title);
    const test::TSessionBus bus(folder);
    // A pipe nobody writes: the meter silent.
    ASSERT_EQ(mkfifo((folder / "silence").c_str(), 0600), 0);
    ASSERT_TRUE(Start(kBarPanel, "fifo:" + folder / "silence", {{"DBUS_SESSION_BUS_ADDRESS", bus.Address()}}))
        << FLive->Errors();
    EXPECT_TRUE(ShowsBlack());
    TProcess mpv = test::Mpv(bus, folder, track.File, true);
    EXPECT_TRUE(Shows(Drawn(track.Shown))) << FLive->Errors() << mpv.Errors();
}

// The strip where each screen leaves it room, turned as the panel is
// mounted, with a real title; where auto finds too little room, none.
class Screens : public OnTheStrip, public ::testing::WithParamInterface<TScreenCase> {};

TEST_P(Screens, ShowWhatMpdPlays) {
    const TScreenCase& screen = GetParam();
    ASSERT_TRUE(StartOnMpd(screen)) << FLive->Errors();
    const TTrack& track = Track("cyrillic.flac");
    PlayPaused(track.File);
    if (FStrip.IsEmpty()) {
        // No strip: the meter alone, as without it, dark once it has fallen.
        const test::TImage meter =
            test::ShownFrame(screen.Window, host::TScale::Fit(), 0, 0,
                             host::AutoLayout({kBackgroundWidth, kBackgroundHeight}, screen.Window, screen.Rotation,
                                              host::TScale::Fit()),
                             screen.Rotation);
        EXPECT_TRUE(test::WaitFor([&] { return test::SameColours(FDisplay.Image(FWindow), meter); }, kPatience));
        return;
    }
    EXPECT_TRUE(Shows(Drawn(track.Shown))) << FLive->Errors();
}

INSTANTIATE_TEST_SUITE_P(
    Strip, Screens,
    ::testing::Values(kBarPanel, TScreenCase{"Television", {1920, 1080}, TRotation::Upright, TInfo::Auto},
                      TScreenCase{"BarPanelTurned", {400, 1280}, TRotation::Quarter, TInfo::Auto},
                      TScreenCase{"SmallScreen", {800, 480}, TRotation::Upright, TInfo::Auto},
                      TScreenCase{"SmallScreenStrip", {800, 480}, TRotation::Upright, TInfo::Strip}),
    [](const ::testing::TestParamInfo<TScreenCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace bvm
