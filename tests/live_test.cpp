// brisvaldomatics-live run as a user runs it, against a sound server and an
// X server of the test's own: what it shows for known sound, how it follows
// the server going and coming back, its window and its faults.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "artwork/geometry.h"
#include "tests/support/jack_server.h"
#include "tests/support/live_program.h"
#include "tests/support/meter_image.h"
#include "tests/support/process.h"
#include "tests/support/sound_files.h"
#include "tests/support/sound_server.h"
#include "tests/support/strip_band.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wayland_display.h"
#include "tests/support/x_display.h"

namespace bvm {
namespace {

using namespace std::chrono_literals;
using test::kHalf;
using test::kHalfDb;
using test::kQuarter;
using test::kQuarterDb;
using test::PluginFrame;
using test::TEnvironment;
using test::TImage;
using test::TProcess;
using test::TSoundServer;
using test::TXDisplay;
using TSize = bvm::TSize;
using test::WaitFor;
using TClock = std::chrono::steady_clock;

constexpr int32_t kWidth = kBackgroundWidth;
constexpr int32_t kHeight = kBackgroundHeight;
constexpr int kRate = 48000;
constexpr double kFrameSeconds = 1.0 / 30;
// The null sink may finish a block of up to two seconds before it plays a
// new stream; the meter then settles within a few frames.
constexpr auto kSoundTimeout = 8s;
constexpr auto kWindowTimeout = 10s;
constexpr auto kExitTimeout = 10s;
// Address space the program may take beyond what it has: far less than a
// 12000 x 9000 window's pixels, less than twice a 7000 x 7000 window's.
constexpr size_t kMemoryToSpare = size_t{256} << 20;

// The test's own TZ while it lives, as the program is given it.
class TZone {
public:
    explicit TZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) FOld = old;
        setenv("TZ", zone, 1);
    }
    ~TZone() {
        if (FOld)
            setenv("TZ", FOld->c_str(), 1);
        else
            unsetenv("TZ");
    }

private:
    std::optional<std::string> FOld;
};

class LiveMeter : public ::testing::Test {
protected:
    // The program with these arguments on the test's sound server: on SDL's
    // offscreen driver, or in a window on `display`.
    TProcess Start(const std::vector<std::string>& arguments, const TXDisplay* display = nullptr,
                   const TEnvironment& changes = {}) {
        TEnvironment environment = FServer.Environment();
        for (const auto& [name, value] : changes) environment[name] = value;
        return test::StartLive(arguments, environment, display, FLogs.Path());
    }

    // A sine tone of this level on each channel, in a file of the folder.
    std::string Tone(const std::vector<double>& dbfs, double seconds, const std::string& name = "tone.wav") {
        const std::string path = FFolder / name;
        test::WriteSound(path, test::kWavFloat, kRate, static_cast<int>(dbfs.size()),
                         test::Tones(dbfs, kRate, seconds));
        return path;
    }

    test::TTempFolder FFolder{"live-test"};
    test::TTempFolder FLogs{"live-logs"};
    TSoundServer FServer;
};

// The tone lights the bars to segments 20 and 14 and no further: the picture
// is the plug-in's own frame for those levels.
TEST_F(LiveMeter, ShowsThePlugInsFrameForWhatIsPlaying) {
    TProcess player = FServer.Play(Tone({kHalfDb, kQuarterDb}, 20), FLogs.Path());
    TProcess live = Start({"--gain", "0", "--duration", "5", "--snapshot", FFolder / "live.png"});
    ASSERT_EQ(live.Wait(kSoundTimeout + 5s), 0) << live.Errors();
    EXPECT_EQ(live.Errors(),
              "brisvaldomatics-live: metering Test output (bvm_test.monitor)\n"
              "brisvaldomatics-live: wrote the last frame shown to " +
                  FFolder / "live.png" + "\n");
    const TImage shown = test::ReadSnapshot(FFolder / "live.png");
    EXPECT_EQ(test::LitRange(shown, 0), std::make_pair(1, 20));
    EXPECT_EQ(test::LitRange(shown, 1), std::make_pair(1, 14));
    EXPECT_TRUE(test::SameColours(shown, PluginFrame(kWidth, kHeight, kHalf, kQuarter)));
    EXPECT_EQ(FFolder.Names(), (std::vector<std::string>{"live.png", "tone.wav"}));
}

// In a real window: the same picture; then, with the output suspended, its
// monitor delivers nothing and the meter falls to dark on the frame clock
// alone, a segment every second frame.
TEST_F(LiveMeter, FallsDarkOnTheFrameClockWhenNoSoundComes) {
    TXDisplay display;
    TProcess player = FServer.Play(Tone({kHalfDb, kQuarterDb}, 30), FLogs.Path());
    TProcess live = Start({"--gain", "0"}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    EXPECT_TRUE(WaitFor([&] { return display.Title(window) == "Brisvaldomatics - Test output"; }, 5s));
    const TImage lit = PluginFrame(kWidth, kHeight, kHalf, kQuarter), dark = PluginFrame(kWidth, kHeight, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), lit); }, kSoundTimeout));

    FServer.Suspend(true);
    const TClock::time_point silent = TClock::now();
    ASSERT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), dark); }, 5s));
    // Twenty segments at one every second frame: about 40 frames.
    EXPECT_GT(std::chrono::duration<double>(TClock::now() - silent).count(), 30 * kFrameSeconds);
    live.Signal(SIGTERM);
    EXPECT_EQ(live.Wait(kExitTimeout), 143);
}

// --blank-after in a window: after that long in silence the window shows
// black, and nothing is drawn in it while it does; the first sound brings
// the meter back, whole.
TEST_F(LiveMeter, BlanksTheWindowInSilenceAndWakesAtTheFirstSound) {
    TXDisplay display;
    TProcess player = FServer.Play(Tone({kHalfDb, kQuarterDb}, 60), FLogs.Path());
    TProcess live = Start({"--gain", "0", "--blank-after", "1"}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const TImage lit = PluginFrame(kWidth, kHeight, kHalf, kQuarter);
    const TImage black{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 4)};
    ASSERT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), lit); }, kSoundTimeout));

    FServer.Suspend(true);
    ASSERT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), black); }, 10s));
    EXPECT_EQ(display.CountDrawing(window, 2s), 0);

    FServer.Suspend(false);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), lit); }, kSoundTimeout));
    live.Signal(SIGTERM);
    EXPECT_EQ(live.Wait(kExitTimeout), 143);
}

// At a scale of 1 a new size recentres the meter on black, as in the player.
TEST_F(LiveMeter, RecentresTheMeterWhenTheWindowIsResizedAtScaleOne) {
    TXDisplay display;
    TProcess live = Start({"--scale", "1"}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    ASSERT_TRUE(
        WaitFor([&] { return test::SameColours(display.Image(window), PluginFrame(kWidth, kHeight, 0, 0)); }, 5s));
    display.Resize(window, 800, 600);
    const TImage large = PluginFrame(800, 600, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), large); }, 5s));
    // The artwork's corner at (81, 65), black around it.
    const TImage shown = display.Image(window);
    EXPECT_EQ(shown.At(80, 300)[0] + shown.At(80, 300)[1] + shown.At(80, 300)[2], 0);
    EXPECT_NE(shown.At(81, 65)[0] + shown.At(81, 65)[1] + shown.At(81, 65)[2], 0);
}

// By default the meter fills the window, whatever its size, proportions
// kept, centred on black.
TEST_F(LiveMeter, FitsTheMeterToTheWindowWhenItIsResized) {
    TXDisplay display;
    TProcess live = Start({}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    // Silent long enough for the meter to rest: a new size wakes it.
    std::this_thread::sleep_for(2s);
    for (const TSize size : {TSize{900, 400}, TSize{400, 300}}) {
        display.Resize(window, size.Width, size.Height);
        const TImage fitted = test::ShownFrame(size, host::TScale::Fit(), 0, 0);
        EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), fitted); }, 5s))
            << size.Width << "x" << size.Height;
    }
}

// On a desktop with a window manager: --fullscreen fills a 1920 x 1080
// screen with the whole meter at the size that fits, centred, showing the
// tone's levels; F gives the window back, and F again fills the screen.
TEST_F(LiveMeter, FillsTheScreenWithTheMeterAndSwitchesBackWithF) {
    TXDisplay display(24, 1920, 1080);
    display.ManageWindows();
    TProcess player = FServer.Play(Tone({kHalfDb, kQuarterDb}, 30), FLogs.Path());
    TProcess live = Start({"--fullscreen", "--gain", "0"}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const TImage full = test::ShownFrame({1920, 1080}, host::TScale::Fit(), kHalf, kQuarter);
    const TImage small = PluginFrame(kWidth, kHeight, kHalf, kQuarter);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), full); }, kSoundTimeout));
    display.PressKey(window, XK_f);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), small); }, 5s));
    display.PressKey(window, XK_f);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), full); }, 5s));
}

// --scale 1 is the player's frame exactly, whatever the window: centred in
// a larger one, cut off at the right and bottom in a smaller one.
class ScaleOne : public LiveMeter, public ::testing::WithParamInterface<TSize> {};

TEST_P(ScaleOne, ShowsThePlayersFrame) {
    const TSize size = GetParam();
    TXDisplay display;
    TProcess live =
        Start({"--scale", "1", "--size", std::to_string(size.Width) + "x" + std::to_string(size.Height)}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const TImage player = PluginFrame(size.Width, size.Height, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), player); }, 5s));
}

INSTANTIATE_TEST_SUITE_P(Live, ScaleOne, ::testing::Values(TSize{800, 600}, TSize{400, 300}),
                         [](const ::testing::TestParamInfo<TSize>& info) {
                             return std::to_string(info.param.Width) + "x" + std::to_string(info.param.Height);
                         });

// The window at a factor shows, pixel for pixel, what the preview writes
// at that zoom: one scaler for every host.
TEST_F(LiveMeter, ShowsWhatThePreviewWritesAtTheSameZoom) {
    const std::string tone = Tone({kHalfDb, kQuarterDb}, 30);
    TProcess preview(
        {BVM_PREVIEW, tone, "--gain", "0", "--zoom", "1.5", "--snapshot", FFolder / "zoomed.png", "--at", "3"}, {},
        FLogs.Path());
    ASSERT_EQ(preview.Wait(kExitTimeout), 0) << preview.Errors();
    const TImage zoomed = test::ReadSnapshot(FFolder / "zoomed.png");

    TXDisplay display;
    TProcess player = FServer.Play(tone, FLogs.Path());
    TProcess live = Start({"--scale", "1.5", "--gain", "0"}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), zoomed); }, kSoundTimeout));
}

// --idle clock: after that long in silence the window shows the time of
// the zone TZ names, as the display's renderer draws it, and writes
// nothing between minutes; the first sound brings the meter back.
TEST_F(LiveMeter, ShowsTheClockInSilenceAndTheMeterAtTheFirstSound) {
    constexpr TSize kBar{1280, 400};
    // A zone a quarter of an hour off the hour, far from this machine's.
    constexpr char kZone[] = "Asia/Kathmandu";
    const TZone zone(kZone);
    TXDisplay display;
    TProcess player = FServer.Play(Tone({kHalfDb, kQuarterDb}, 60), FLogs.Path());
    TProcess live =
        Start({"--gain", "0", "--size", "1280x400", "--idle", "clock", "--idle-after", "1"}, &display, {{"TZ", kZone}});
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const TImage lit = test::ShownFrame(kBar, host::TScale::Fit(), kHalf, kQuarter, host::TLayout::SideBySide);
    ASSERT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), lit); }, kSoundTimeout));

    const auto clock = [&] {
        return TImage{kBar.Width, kBar.Height, test::ClockPicture(kBar, std::time(nullptr)).Pixels};
    };
    FServer.Suspend(true);
    ASSERT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), clock()); }, 10s)) << live.Errors();
    // Between minutes nothing is drawn: counted away from a minute's turn.
    if (std::time(nullptr) % 60 > 55) {
        std::this_thread::sleep_for(6s);
        ASSERT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), clock()); }, 2s));
    }
    EXPECT_EQ(display.CountDrawing(window, 2s), 0);

    FServer.Suspend(false);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), lit); }, kSoundTimeout));
    live.Signal(SIGTERM);
    EXPECT_EQ(live.Wait(kExitTimeout), 143);
}

// Once the meter has settled, in silence or on a steady tone, a frame
// changes nothing and nothing is drawn on the window.
class Settled : public LiveMeter, public ::testing::WithParamInterface<bool> {};

TEST_P(Settled, DrawsNothingOnTheWindow) {
    const bool tone = GetParam();
    std::optional<TProcess> player;
    if (tone) player.emplace(FServer.Play(Tone({kHalfDb, kQuarterDb}, 30), FLogs.Path()));
    TXDisplay display(24, 1920, 1080);
    display.ManageWindows();
    TProcess live = Start({"--fullscreen", "--gain", "0"}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const TImage settled = test::ShownFrame({1920, 1080}, host::TScale::Fit(), tone ? kHalf : 0, tone ? kQuarter : 0);
    ASSERT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), settled); }, kSoundTimeout));
    // The window manager done with the window, the meter at rest.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(display.CountDrawing(window, 2s), 0);
    // The window's pixels go to the X server from shared memory, never through GL.
    EXPECT_EQ(test::ReadText("/proc/" + std::to_string(live.Pid()) + "/maps").find("libGL"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Live, Settled, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tone" : "Silence"; });

// On a Wayland desktop, where SDL draws the window's pixels through GL:
// the meter fills the compositor's screen, and the snapshot is what it showed.
class OnWayland : public LiveMeter, public ::testing::WithParamInterface<TSize> {};

TEST_P(OnWayland, ShowsTheMeter) {
    const TSize size = GetParam();
    test::TWaylandDisplay wayland(size.Width, size.Height);
    TProcess player = FServer.Play(Tone({kHalfDb, kQuarterDb}, 30), FLogs.Path());
    TProcess live = Start({"--gain", "0", "--snapshot", FFolder / "live.png"}, nullptr,
                          {{"SDL_VIDEODRIVER", "wayland"}, {"WAYLAND_DISPLAY", wayland.Name()}});
    const TImage lit = test::ShownFrame(size, host::TScale::Fit(), kHalf, kQuarter);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(wayland.Screen(), lit); }, kSoundTimeout)) << live.Errors();
    live.Signal(SIGTERM);
    ASSERT_EQ(live.Wait(kExitTimeout), 143) << live.Errors();
    EXPECT_NE(live.Errors().find("brisvaldomatics-live: metering Test output (bvm_test.monitor)\n"), std::string::npos)
        << live.Errors();
    EXPECT_TRUE(test::SameColours(test::ReadSnapshot(FFolder / "live.png"), lit));
}

INSTANTIATE_TEST_SUITE_P(Live, OnWayland, ::testing::Values(TSize{kWidth, kHeight}, TSize{1024, 600}),
                         [](const ::testing::TestParamInfo<TSize>& info) {
                             return std::to_string(info.param.Width) + "x" + std::to_string(info.param.Height);
                         });

// Over a full screen the pointer hides once it has rested two seconds, and
// shows again when it moves.
TEST_F(LiveMeter, HidesThePointerOverAFullScreen) {
    TXDisplay display;
    display.ManageWindows();
    TProcess live = Start({"--fullscreen"}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    display.MovePointer(window, 100, 100);
    EXPECT_TRUE(WaitFor([&] { return display.PointerHidden(); }, 5s));
    display.MovePointer(window, 200, 200);
    EXPECT_TRUE(WaitFor([&] { return !display.PointerHidden(); }, 1s));
}

// A size for which there is not the memory the program needs (more than it
// may take): it shows nothing and runs on, and shows the meter again at a
// size that fits. At a scale of 1 the plug-in's image is the window's size
// too: a size whose window pixels can be had, but not an image as large besides.
struct TLowMemoryCase {
    const char* Name;
    const char* Scale;
    TSize Size;
};

class LowMemory : public LiveMeter, public ::testing::WithParamInterface<TLowMemoryCase> {};

TEST_P(LowMemory, RunsOnAtASizeItHasNoMemoryFor) {
    const TLowMemoryCase& c = GetParam();
    TXDisplay display;
    TProcess live = Start({"--scale", c.Scale}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const TImage dark = PluginFrame(kWidth, kHeight, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), dark); }, 5s));
    test::LimitMemory(live, kMemoryToSpare);
    display.Resize(window, c.Size.Width, c.Size.Height);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(live.Running()) << live.Errors();
    display.Resize(window, kWidth, kHeight);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), dark); }, 5s));
    live.Signal(SIGTERM);
    EXPECT_EQ(live.Wait(kExitTimeout), 143) << live.Errors();
}

INSTANTIATE_TEST_SUITE_P(Live, LowMemory,
                         ::testing::Values(TLowMemoryCase{"Fit", "fit", {12000, 9000}},
                                           TLowMemoryCase{"ScaleOne", "1", {7000, 7000}}),
                         [](const ::testing::TestParamInfo<TLowMemoryCase>& info) { return info.param.Name; });

// Above the other windows with --always-on-top, and only then.
class AlwaysOnTop : public LiveMeter, public ::testing::WithParamInterface<bool> {};

TEST_P(AlwaysOnTop, KeepsTheWindowAboveTheOthersWhenAsked) {
    const bool above = GetParam();
    TXDisplay display;
    display.ManageWindows();
    TProcess live = Start(above ? std::vector<std::string>{"--always-on-top"} : std::vector<std::string>{}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    ASSERT_TRUE(
        WaitFor([&] { return test::SameColours(display.Image(window), PluginFrame(kWidth, kHeight, 0, 0)); }, 5s));
    EXPECT_EQ(std::ranges::count(display.States(window), "_NET_WM_STATE_ABOVE"), above ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Live, AlwaysOnTop, ::testing::Values(false, true));

// Sound systems name their devices in UTF-8, in the user's language: the
// title names the output whole, for window managers that read _NET_WM_NAME
// and for those that read WM_NAME alone, even when the program's
// environment says nothing of its characters (the C locale, as under
// systemd). WM_NAME is of a type the conventions for clients name, which
// Xlib's clients can read: STRING where Latin-1 holds the title,
// COMPOUND_TEXT otherwise; xdotool finds the window by it.
struct TTitleCase {
    const char* Name;
    const char* Description;
    const char* WmNameType;
};

class Titles : public LiveMeter, public ::testing::WithParamInterface<TTitleCase> {};

TEST_P(Titles, NameTheOutputWhole) {
    const TTitleCase& c = GetParam();
    FServer.AddOutput("bvm_named", c.Description);
    FServer.Control({"set-default-sink", "bvm_named"});
    TXDisplay display;
    TProcess live = Start({}, &display, {{"LC_ALL", "C"}});
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const std::string title = std::string("Brisvaldomatics - ") + c.Description;
    // SDL writes WM_NAME its own way with each title, and the program writes
    // it again just after: wait for the pair to settle.
    EXPECT_TRUE(WaitFor(
        [&] {
            return display.Title(window) == title && display.WmName(window) == title &&
                   display.WmNameType(window) == c.WmNameType;
        },
        5s))
        << display.Title(window) << " / " << display.WmName(window) << " (" << display.WmNameType(window) << ")";
    EXPECT_EQ(display.FindByName("^" + title + "$"), std::vector<Window>{window});
}

INSTANTIATE_TEST_SUITE_P(Live, Titles,
                         ::testing::Values(TTitleCase{"Ascii", "Headphones", "STRING"},
                                           TTitleCase{"Latin1", "Kopfhörer", "STRING"},
                                           TTitleCase{"Cjk", "耳机", "COMPOUND_TEXT"}),
                         [](const ::testing::TestParamInfo<TTitleCase>& info) { return info.param.Name; });

// The server killed and started again: the program runs on, says why it
// shows silence, and shows the sound again once the server is back.
TEST_F(LiveMeter, PicksUpTheSoundServerAgainAfterItDied) {
    TXDisplay display;
    const std::string tone = Tone({kHalfDb, kQuarterDb}, 60);
    std::optional<TProcess> player(FServer.Play(tone, FLogs.Path()));
    TProcess live = Start({"--gain", "0"}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const TImage lit = PluginFrame(kWidth, kHeight, kHalf, kQuarter), dark = PluginFrame(kWidth, kHeight, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), lit); }, kSoundTimeout));

    FServer.Kill();
    player.reset();
    // Lost, then not there while it is down; no player plays through the tap either.
    EXPECT_TRUE(WaitFor(
        [&] {
            return display.Title(window) ==
                   "Brisvaldomatics - no player plays through the tap, and no sound server (Connection refused)";
        },
        5s))
        << display.Title(window);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), dark); }, 5s));
    EXPECT_NE(live.Errors().find("brisvaldomatics-live: no player plays through the tap, and lost the sound server"),
              std::string::npos)
        << live.Errors();
    EXPECT_TRUE(live.Running());

    FServer.Start();
    player.emplace(FServer.Play(tone, FLogs.Path()));
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), lit); }, kSoundTimeout));
    EXPECT_EQ(display.Title(window), "Brisvaldomatics - Test output");
    EXPECT_NE(live.Errors().find("brisvaldomatics-live: metering Test output (bvm_test.monitor)\n"), std::string::npos)
        << live.Errors();
    live.Signal(SIGINT);
    EXPECT_EQ(live.Wait(kExitTimeout), 130);
}

// A file the program plays is metered as it is heard, not as it is written
// to the server ahead of time: a burst after silence lights the peak-hold
// display soon after it is played; with --delay, that much later, as for a
// source read before the loudspeakers play it.
class InStep : public LiveMeter, public ::testing::WithParamInterface<int> {};

TEST_P(InStep, MetersAPlayedFileAsItIsHeard) {
    const int delayMs = GetParam();
    // 1.5 s of silence, half a second at -2 dBFS, read at +6 dB as +4 dB
    // (segment 30), and a second of silence.
    std::vector<float> samples(static_cast<size_t>(kRate * 1.5) * 2, 0.0f);
    const std::vector<float> burst = test::Tones({-2, -2}, kRate, 0.5);
    samples.insert(samples.end(), burst.begin(), burst.end());
    samples.resize(samples.size() + kRate * 2, 0.0f);
    test::WriteSound(FFolder / "burst.wav", test::kWavFloat, kRate, 2, samples);

    TXDisplay display;
    test::TOnsetWatch watch(FServer, 0.5f);
    TProcess live = Start({FFolder / "burst.wav", "--gain", "6", "--delay", std::to_string(delayMs)}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const auto [x, y] = test::SegmentCentre(kWidth, kHeight, 0, kBarTopSegment + 1);
    const std::optional<TClock::time_point> lit = test::WhenBright(display, window, x, y, kSoundTimeout);
    ASSERT_TRUE(lit) << "the burst never showed";
    const std::vector<TClock::time_point> onsets = watch.Onsets();
    ASSERT_EQ(onsets.size(), 1u) << "the burst was not played once";
    const double latency = std::chrono::duration<double>(*lit - onsets.front()).count() - delayMs / 1000.0;
    EXPECT_GT(latency, -0.005) << "shown before it was heard, and delayed";
    EXPECT_LT(latency, test::kMostShownLate) << "shown late";
    EXPECT_EQ(live.Wait(kExitTimeout), 0) << live.Errors();
    EXPECT_EQ(live.Errors(), "brisvaldomatics-live: playing burst.wav\n");
}

INSTANTIATE_TEST_SUITE_P(Live, InStep, ::testing::Values(0, 500), [](const ::testing::TestParamInfo<int>& info) {
    return "Delayed" + std::to_string(info.param) + "ms";
});

// The window takes --rotate and --layout as the display without a desktop
// does: a window turned as a rotated screen needs it, the faces side by
// side where that shows them larger.
struct TArrangementCase {
    const char* Name;
    TSize Size;
    std::vector<std::string> Arguments;
    host::TLayout Layout;
    host::TRotation Rotation;
};

class Arrangements : public LiveMeter, public ::testing::WithParamInterface<TArrangementCase> {};

TEST_P(Arrangements, ShowTheMeterTurnedAndLaidOutAsAsked) {
    const TArrangementCase& c = GetParam();
    TXDisplay display;
    std::vector<std::string> arguments = c.Arguments;
    arguments.insert(arguments.end(), {"--size", std::to_string(c.Size.Width) + "x" + std::to_string(c.Size.Height)});
    TProcess live = Start(arguments, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const TImage expected = test::ShownFrame(c.Size, host::TScale::Fit(), 0, 0, c.Layout, c.Rotation);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), expected); }, 5s));
}

INSTANTIATE_TEST_SUITE_P(
    Live, Arrangements,
    ::testing::Values(
        TArrangementCase{
            "PortraitTurned", {300, 1000}, {"--rotate", "90"}, host::TLayout::SideBySide, host::TRotation::Quarter},
        TArrangementCase{"UpsideDown", {800, 600}, {"--rotate", "180"}, host::TLayout::Stacked, host::TRotation::Half},
        TArrangementCase{"WideStackedAsAsked",
                         {1200, 400},
                         {"--layout", "stacked"},
                         host::TLayout::Stacked,
                         host::TRotation::Upright},
        TArrangementCase{"WideSideBySide", {1200, 400}, {}, host::TLayout::SideBySide, host::TRotation::Upright}),
    [](const ::testing::TestParamInfo<TArrangementCase>& info) { return info.param.Name; });

// Where the window's pixels are not the plug-in's format (16 bits a pixel),
// the frame is drawn aside and converted: the same picture, to the
// precision of the screen.
TEST_F(LiveMeter, ShowsTheMeterOnAScreenOfAnotherFormat) {
    TXDisplay display(16);
    TProcess live = Start({}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const TImage dark = PluginFrame(kWidth, kHeight, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), dark, 8); }, 5s));
}

TEST_F(LiveMeter, ListsTheServersSources) {
    // Its JACK client, finding no server, takes the JACK tests' turn.
    const test::TJackTurn jack;
    TProcess live = Start({"--list-sources"}, nullptr, {{"JACK_DEFAULT_SERVER", "brisvaldomatics-test-none"}});
    ASSERT_EQ(live.Wait(kExitTimeout), 0) << live.Errors();
    // With no input of its own, PulseAudio takes the output's monitor for its default input too.
    const std::string line = std::string(":\n  ") + TSoundServer::kMonitor + "  Monitor of " +
                             TSoundServer::kSinkDescription + "  [default output, default input]\nJACK";
    EXPECT_NE(live.Output().find(line), std::string::npos) << live.Output();
}

// Faults that keep the program running: the window shows silence, one line
// says why, and it tries again every second.
struct TTroubleCase {
    const char* Name;
    std::vector<std::string> Arguments;
    bool WithoutServer;
    const char* Line;
    bool JackClient = false;
};

class Trouble : public LiveMeter, public ::testing::WithParamInterface<TTroubleCase> {};

TEST_P(Trouble, ShowsSilenceAndSaysWhyOnce) {
    const TTroubleCase& c = GetParam();
    std::optional<test::TJackTurn> jack;
    if (c.JackClient) jack.emplace();
    const test::TTempFolder nowhere("no-server");
    std::vector<std::string> arguments = c.Arguments;
    arguments.insert(arguments.end(), {"--duration", "3.5", "--snapshot", FFolder / "silence.png"});
    TProcess live =
        Start(arguments, nullptr,
              c.WithoutServer ? TEnvironment{{"XDG_RUNTIME_DIR", nowhere.Path().string()}} : TEnvironment{});
    ASSERT_EQ(live.Wait(kExitTimeout), 0) << live.Errors();
    EXPECT_EQ(live.Errors(), std::string("brisvaldomatics-live: ") + c.Line +
                                 "\nbrisvaldomatics-live: wrote the last frame shown to " + FFolder / "silence.png" +
                                 "\n");
    EXPECT_TRUE(test::SameColours(test::ReadSnapshot(FFolder / "silence.png"), PluginFrame(kWidth, kHeight, 0, 0)));
}

INSTANTIATE_TEST_SUITE_P(
    Live, Trouble,
    ::testing::Values(
        TTroubleCase{"NoSoundServer",
                     {"--source", "monitor"},
                     true,
                     "no sound server (Connection refused); trying again every second"},
        TTroubleCase{"NoSuchSource",
                     {"--source", "nosuch"},
                     false,
                     "no sound source or output named nosuch (see --list-sources); waiting for it"},
        TTroubleCase{"NoSuchPipe",
                     {"--source", "fifo:/nonexistent/mpd.fifo"},
                     false,
                     "no pipe at /nonexistent/mpd.fifo; trying again every second"},
        TTroubleCase{"NoSuchAlsaDevice",
                     {"--source", "alsa:nosuch"},
                     false,
                     "cannot open the ALSA device nosuch (No such file or directory); trying again every second"},
        TTroubleCase{"NoJackServer", {"--source", "jack"}, false, "no JACK server; trying again every second", true}),
    [](const ::testing::TestParamInfo<TTroubleCase>& info) { return info.param.Name; });

// Faults that end the program at once with one line.
struct TFailureCase {
    const char* Name;
    std::vector<std::string> Arguments;  // "@" stands for the test's folder
    int ExitCode;
    const char* Message;
    TEnvironment Changes = {};
};

class Failures : public LiveMeter, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(Failures, SayWhatIsWrongInOneLine) {
    const TFailureCase& c = GetParam();
    std::ofstream(FFolder / "noise.wav") << "not audio at all";
    const test::TTempFolder nowhere("no-server");
    std::vector<std::string> arguments;
    for (const std::string& a : c.Arguments) arguments.push_back(a.starts_with("@/") ? FFolder / a.substr(2) : a);
    TEnvironment changes = c.Changes;
    if (changes.contains("XDG_RUNTIME_DIR")) changes["XDG_RUNTIME_DIR"] = nowhere.Path().string();
    TProcess live = Start(arguments, nullptr, changes);
    EXPECT_EQ(live.Wait(kExitTimeout), c.ExitCode);
    const std::string errors = live.Errors();
    EXPECT_NE(errors.find(c.Message), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Live, Failures,
    ::testing::Values(
        TFailureCase{"NoWindow",
                     {"--display", "window", "--duration", "5"},
                     1,
                     "cannot open a window: no display",
                     {{"SDL_VIDEODRIVER", std::nullopt}, {"DISPLAY", std::nullopt}}},
        // Without a desktop session the meter takes the display itself;
        // this machine has no display card at all.
        TFailureCase{"NoDisplay",
                     {"--duration", "5"},
                     1,
                     "no display device: the kernel has no display card",
                     {{"SDL_VIDEODRIVER", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}},
        TFailureCase{"NoSuchDisplayDevice",
                     {"--display", "kms:/nonexistent"},
                     1,
                     "cannot open the display /nonexistent (No such file or directory)"},
        TFailureCase{"UnknownDisplay", {"--display", "tv"}, 2, "--display wants auto, window, kms, kms:DEVICE or none"},
        TFailureCase{"ConnectorOfAWindow",
                     {"--display", "window", "--connector", "HDMI-A-1"},
                     2,
                     "--connector is for the display without a desktop"},
        TFailureCase{"ModeOfNoSize", {"--display", "kms", "--mode", "0x0"}, 2, "--mode wants WIDTHxHEIGHT"},
        TFailureCase{"ModeOfNoRate", {"--display", "kms", "--mode", "1280x400@"}, 2, "--mode wants WIDTHxHEIGHT"},
        TFailureCase{"SlantedRotation", {"--rotate", "45"}, 2, "--rotate wants 0, 90, 180 or 270"},
        TFailureCase{"UnknownLayout", {"--layout", "diagonal"}, 2, "--layout wants auto, stacked or side-by-side"},
        TFailureCase{"SideBySideAtScaleOne",
                     {"--layout", "side-by-side", "--scale", "1"},
                     2,
                     "--layout side-by-side is for the meter scaled"},
        TFailureCase{"NegativeDelay", {"--delay", "-5"}, 2, "--delay wants a whole number from 0 to 2000"},
        TFailureCase{"DelayTooLong", {"--delay", "2001"}, 2, "--delay wants a whole number from 0 to 2000"},
        TFailureCase{"BlankAtOnce", {"--blank-after", "0"}, 2, "--blank-after wants a time in seconds"},
        TFailureCase{"IdleAtOnce", {"--idle-after", "0.5"}, 2, "--idle-after wants a time in seconds"},
        TFailureCase{"UnknownIdle", {"--idle", "nap"}, 2, "--idle wants clock, blank or meter"},
        TFailureCase{"BlankAndClock",
                     {"--blank-after", "60", "--idle", "clock"},
                     2,
                     "--blank-after SECONDS is --idle blank --idle-after SECONDS"},
        TFailureCase{"BlankAfterTwice",
                     {"--blank-after", "60", "--idle-after", "30"},
                     2,
                     "--blank-after SECONDS is --idle blank --idle-after SECONDS"},
        TFailureCase{"UnknownInfo", {"--info", "ticker"}, 2, "--info wants auto, strip or none"},
        TFailureCase{"StripAtScaleOne", {"--info", "strip", "--scale", "1"}, 2, "--info strip makes room"},
        TFailureCase{"NotThePlugIn", {"--plugin", BVM_NOT_A_PLUGIN_PATH}, 1, "has no AIMPPluginGetHeader export"},
        TFailureCase{"UnreadableFile", {"@/noise.wav"}, 1, "cannot read audio from"},
        TFailureCase{"UnknownOption", {"--colour", "red"}, 2, "unknown option --colour"},
        TFailureCase{"MpdWithoutHost", {"--mpd", ":6600"}, 2, "--mpd wants HOST, HOST:PORT"},
        TFailureCase{"MpdPortOutOfRange", {"--mpd", "box:70000"}, 2, "--mpd wants a whole number"},
        TFailureCase{"MpdAddressUnclosed", {"--mpd", "[::1:6600"}, 2, "--mpd wants HOST, HOST:PORT"},
        TFailureCase{"ShairportPipeEmpty", {"--shairport-pipe", ""}, 2, "--shairport-pipe wants the path"},
        TFailureCase{"NoFrameRate", {"--fps", "0"}, 2, "--fps wants a whole number"},
        TFailureCase{"SizeWithoutHeight", {"--size", "640"}, 2, "--size wants WIDTHxHEIGHT"},
        TFailureCase{"GainNotANumber", {"--gain", "loud"}, 2, "--gain wants decibels"},
        TFailureCase{"FileAndSource", {"@/noise.wav", "--source", "input"}, 2, "give an audio file or --source"},
        TFailureCase{"SnapshotNotPng", {"--snapshot", "@/frame.jpg"}, 2, "--snapshot writes a PNG"},
        TFailureCase{"FlagWithValue", {"--fullscreen=yes"}, 2, "--fullscreen takes no value"},
        TFailureCase{"UnknownSoundSystem", {"--source", "foo:bar"}, 2, "--source names no sound system 'foo'"},
        TFailureCase{"JackWithoutPorts", {"--source", "jack:"}, 2, "--source jack: wants one or two ports"},
        TFailureCase{"ThreeJackPorts", {"--source", "jack:a,b,c"}, 2, "wants one or two ports"},
        TFailureCase{"AlsaWithoutDevice", {"--source", "alsa:"}, 2, "--source alsa: wants an ALSA device"},
        TFailureCase{"TapWithDevice", {"--source", "tap:hw:0,0"}, 2, "--source tap takes no device"},
        TFailureCase{"PipeFormatOfTwelveBits",
                     {"--source", "fifo:@/mpd.fifo", "--fifo-format", "44100:12:2"},
                     2,
                     "--fifo-format wants RATE:BITS:CHANNELS"},
        TFailureCase{"PipeFormatWithoutAPipe", {"--fifo-format", "44100:16:2"}, 2, "--fifo-format is for"}),
    [](const ::testing::TestParamInfo<TFailureCase>& info) { return info.param.Name; });

// Options that would do nothing: refused at once, in one line.
INSTANTIATE_TEST_SUITE_P(
    OptionsThatDoNothing, Failures,
    ::testing::Values(TFailureCase{"DisplayNone", {"--display", "none"}, 2, "--display none shows the meter nowhere"},
                      TFailureCase{"DisplayNoneForAWhile",
                                   {"--display", "none", "--duration", "5"},
                                   2,
                                   "--display none shows the meter nowhere"},
                      TFailureCase{"DisplayNoneOfAFile",
                                   {"--display", "none", "@/noise.wav"},
                                   2,
                                   "--display none shows the meter nowhere"}),
    [](const ::testing::TestParamInfo<TFailureCase>& info) { return info.param.Name; });

// Without a display for a window, the program's own line is all it says:
// SDL, trying Wayland after X11, would let libwayland complain first of an
// XDG_RUNTIME_DIR it cannot use.
TEST_F(LiveMeter, SaysAloneWhyNoWindowOpens) {
    const std::string noDisplay = "cannot open a window: no display (DISPLAY is not set)";
    const struct {
        TEnvironment Changes;
        std::string Line;
    } cases[] = {
        {{{"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}}, noDisplay},
        {{{"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", ""}}, noDisplay},
        {{{"DISPLAY", ":65000"}, {"XDG_RUNTIME_DIR", std::nullopt}},
         "cannot open a window: cannot reach the display :65000"},
    };
    for (const auto& c : cases) {
        TEnvironment changes = c.Changes;
        changes["SDL_VIDEODRIVER"] = std::nullopt;
        TProcess live = Start({"--display", "window", "--duration", "5"}, nullptr, changes);
        EXPECT_EQ(live.Wait(kExitTimeout), 1);
        EXPECT_EQ(live.Errors(), "brisvaldomatics-live: " + c.Line + "\n");
    }
}

// Both programs say their version, GNU style: what git described the
// source as when they were built, so never an older commit's, or the
// project's version where the source is no repository of its own; and
// where it came from.
TEST_F(LiveMeter, BothProgramsSayTheirVersionAndWhereItCameFrom) {
    const auto git = [&](const std::vector<std::string>& arguments) -> std::optional<std::string> {
        std::vector<std::string> command{"git", "-C", BVM_SOURCE_DIR};
        command.insert(command.end(), arguments.begin(), arguments.end());
        TProcess run(command, {}, FLogs.Path());
        if (run.Wait(kExitTimeout) != 0 || run.Output().empty()) return std::nullopt;
        return run.Output().substr(0, run.Output().find('\n'));
    };
    const std::optional<std::string> top = git({"rev-parse", "--show-toplevel"});
    const std::optional<std::string> described = top && std::filesystem::equivalent(*top, BVM_SOURCE_DIR)
                                                     ? git({"describe", "--tags", "--always", "--dirty"})
                                                     : std::nullopt;
    const std::string version = described.value_or(BVM_PROJECT_VERSION);
    const std::string origin = described ? "From git describe when it was built" : "The project's version";
    const struct {
        std::string Path;
        std::string Name;
    } programs[] = {{BVM_LIVE, "brisvaldomatics-live"}, {BVM_PREVIEW, "brisvaldomatics-preview"}};
    for (const auto& program : programs) {
        TProcess asked({program.Path, "--version"}, {}, FLogs.Path());
        EXPECT_EQ(asked.Wait(kExitTimeout), 0) << asked.Errors();
        EXPECT_EQ(asked.Errors(), "");
        const std::string said = asked.Output();
        EXPECT_TRUE(said.starts_with(program.Name + " (Brisvaldomatics) " + version + "\n" + origin)) << said;
        EXPECT_NE(said.find("\nCopyright (c) "), std::string::npos) << said;
    }
}

// A copy of the program away from what comes with it names the places it
// looked in for the plug-in, and for the page it serves.
TEST_F(LiveMeter, NamesWhereItLookedForWhatComesWithIt) {
    const std::filesystem::path moved = FFolder / "brisvaldomatics-live";
    std::filesystem::copy_file(BVM_LIVE, moved);
    const std::string nearby = (FFolder.Path() / "..").lexically_normal().string();
    const struct {
        std::vector<std::string> Arguments;
        std::string Message;
    } cases[] = {
        {{"--display", "none", "--snapshot", FFolder / "last.png"}, "cannot find the plug-in library: neither "},
        {{"--display", "none", "--plugin", BVM_PLUGIN_PATH, "--serve", "127.0.0.1:0"},
         "cannot find the web page: neither "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> command{moved.string(), "--duration", "1"};
        command.insert(command.end(), c.Arguments.begin(), c.Arguments.end());
        TProcess live(command, FServer.Environment(), FLogs.Path());
        EXPECT_EQ(live.Wait(kExitTimeout), 1);
        const std::string errors = live.Errors();
        EXPECT_NE(errors.find(c.Message + nearby), std::string::npos) << errors;
        EXPECT_NE(errors.find(" exists"), std::string::npos) << errors;
    }
}

// Every way of ending leaves the last frame shown in the snapshot, and the
// exit code says which it was.
struct TEndingCase {
    const char* Name;
    std::function<void(TXDisplay&, Window, TProcess&)> End;
    int ExitCode;
};

class Endings : public LiveMeter, public ::testing::WithParamInterface<TEndingCase> {};

TEST_P(Endings, WriteTheLastFrameAndExitCleanly) {
    const TEndingCase& c = GetParam();
    TXDisplay display;
    TProcess live = Start({"--snapshot", FFolder / "last.png"}, &display);
    const Window window = display.FindWindow("Brisvaldomatics", kWindowTimeout);
    ASSERT_NE(window, 0u) << live.Errors();
    const TImage dark = PluginFrame(kWidth, kHeight, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return test::SameColours(display.Image(window), dark); }, 5s));
    c.End(display, window, live);
    EXPECT_EQ(live.Wait(kExitTimeout), c.ExitCode) << live.Errors();
    EXPECT_TRUE(test::SameColours(test::ReadSnapshot(FFolder / "last.png"), dark));
    EXPECT_EQ(FFolder.Names(), std::vector<std::string>{"last.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Live, Endings,
    ::testing::Values(TEndingCase{"CloseButton", [](TXDisplay& d, Window w, TProcess&) { d.Close(w); }, 0},
                      TEndingCase{"Escape", [](TXDisplay& d, Window w, TProcess&) { d.PressKey(w, XK_Escape); }, 0},
                      TEndingCase{"Q", [](TXDisplay& d, Window w, TProcess&) { d.PressKey(w, XK_q); }, 0},
                      TEndingCase{"Interrupt", [](TXDisplay&, Window, TProcess& p) { p.Signal(SIGINT); }, 130},
                      TEndingCase{"Terminate", [](TXDisplay&, Window, TProcess& p) { p.Signal(SIGTERM); }, 143},
                      TEndingCase{"HangUp", [](TXDisplay&, Window, TProcess& p) { p.Signal(SIGHUP); }, 129}),
    [](const ::testing::TestParamInfo<TEndingCase>& info) { return info.param.Name; });

}  // namespace
}  // namespace bvm
