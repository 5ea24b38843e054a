// brisvaldomatics-live on a display without a desktop, as a hi-fi box runs
// it: in a virtual machine of the test's own (Debian's kernel, a virtual
// display card, no X, no Wayland), full screen through the kernel's mode
// setting, metering a tone from a pipe. The screen, read through QEMU's
// monitor, must be exactly what the scaler makes of the plug-in's frame for
// that screen, laid out and turned as the meter lays it out and turns it.
// Given the arm64 build, its meter is seen so on an emulated arm64 board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "artwork/geometry.h"
#include "tests/support/kms_vm.h"
#include "tests/support/players.h"
#include "tests/support/strip_band.h"
#include "tools/live/screen/screen.h"
// After the screen: Xlib's macros (None) would rename its names.
#include "tests/support/live_program.h"
#include "tools/live/strip/vfd.h"

namespace bvm {
namespace {

using namespace std::chrono_literals;
using test::kHalf;
using test::kHalfDb;
using test::kQuarter;
using test::kQuarterDb;
using test::TImage;
using test::TKmsVm;

// Emulated, the machine boots in seconds and the program starts in a few
// more; these leave room for a busy host.
constexpr auto kShownTimeout = 90s;
constexpr auto kConsoleTimeout = 60s;
constexpr char kFifo[] = "/run/tone.fifo";
constexpr char kShowing[] = "brisvaldomatics-live: showing on Virtual-1 of /dev/dri/card0, ";
constexpr char kWaiting[] = "brisvaldomatics-live: no display is connected; waiting for a display";
// The console's text on black: nearly every pixel black.
constexpr double kConsoleBlack = 0.99;

// A build's meter and the tone's writer, of the guest's architecture.
struct TPrograms {
    const char* Live;
    const char* ToneWriter;
};
constexpr TPrograms kNative{BVM_LIVE, BVM_TONE_WRITER};

std::string Live() { return test::InGuest(kNative.Live); }

// Who runs the meter: root, or a user of the video group alone, as the
// box's service runs it.
enum class TRunAs { Root, User };
constexpr char kAsUser[] = "/usr/bin/setpriv --reuid=nobody --regid=nogroup --groups=video ";

// The guest's display card's driver let go of it, and bound to it again: a
// card that comes later, as a display's driver that binds late makes one.
constexpr char kFindGpu[] = "gpu=$(basename /sys/bus/virtio/drivers/virtio_gpu/virtio*)\n";
constexpr char kUnbindGpu[] = "echo $gpu > /sys/bus/virtio/drivers/virtio_gpu/unbind\n";
constexpr char kBindGpu[] = "echo $gpu > /sys/bus/virtio/drivers/virtio_gpu/bind\n";
// A card that only renders, as a board's GPU beside its display's driver.
constexpr char kRenderOnlyCard[] = "modprobe vgem\n";
// A card's group and mode, as udev gives them.
std::string GiveToVideo(const std::string& card) {
    return test::InGuest("chgrp video " + card) + "\nchmod 660 " + card + "\n";
}

// The script's line that writes the tone into the pipe, in the background.
std::string Tone(const TPrograms& programs = kNative) {
    return test::InGuest(programs.ToneWriter) + " " + kFifo + " " + std::to_string(kHalfDb) + " " +
           std::to_string(kQuarterDb) + " &\n";
}

// The script's lines that start the tone into the pipe, and the meter
// metering it on the display with `arguments`, in the background.
std::string StartMetering(const std::string& arguments, bool tone = true, const TPrograms& programs = kNative,
                          TRunAs as = TRunAs::Root) {
    return std::string("mkfifo /host") + kFifo + "\n" + (tone ? Tone(programs) : "") +
           test::InGuest((as == TRunAs::User ? kAsUser : "") + std::string(programs.Live)) +
           " --display kms --gain 0 --source fifo:" + kFifo + " --fifo-format 48000:f:2 " + arguments + " &\nLIVE=$!\n";
}

// Ends the meter when the test says, and says how it ended.
constexpr char kStopOnWord[] = "read word\nkill -TERM $LIVE\nwait $LIVE\necho \"LIVE EXIT $?\"\nread word\n";

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

double BlackShare(const TImage& image) {
    size_t black = 0;
    for (size_t i = 0; i < image.Bgra.size(); i += 4)
        if (image.Bgra[i] == 0 && image.Bgra[i + 1] == 0 && image.Bgra[i + 2] == 0) ++black;
    return image.Bgra.empty() ? 0 : 4.0 * static_cast<double>(black) / static_cast<double>(image.Bgra.size());
}

::testing::AssertionResult Shows(TKmsVm& vm, const TImage& expected) {
    const TImage shown = vm.WaitForScreen(expected, kShownTimeout);
    if (test::SameColours(shown, expected)) return ::testing::AssertionSuccess();
    if (shown.Bgra.empty()) return ::testing::AssertionFailure() << "the screen cannot be read\n" << vm.Console();
    if (shown.Width != expected.Width || shown.Height != expected.Height)
        return ::testing::AssertionFailure() << "the screen is " << shown.Width << "x" << shown.Height << "\n"
                                             << vm.Console();
    size_t differ = 0;
    for (size_t i = 0; i < shown.Bgra.size(); i += 4)
        if (!std::equal(&shown.Bgra[i], &shown.Bgra[i + 3], &expected.Bgra[i])) ++differ;
    return ::testing::AssertionFailure() << differ << " pixels differ\n" << vm.Console();
}

struct TPanelCase {
    const char* Name;
    TKmsVm::TCard Card;
    TSize Screen;
    const char* Arguments;
    const char* KernelArguments;
    host::TLayout Layout;
    host::TRotation Rotation;
};

class Panels : public ::testing::TestWithParam<TPanelCase> {};

// The meter fills the panel, its faces as large as the panel allows: a
// television stacked, a bar panel side by side, a portrait panel mounted
// on its side turned as the user says or as the panel itself says. On
// the way out the console that was on screen comes back.
TEST_P(Panels, ShowTheMetersFrameFullScreen) {
    const TPanelCase& c = GetParam();
    TKmsVm vm({c.Card, c.Screen, c.KernelArguments},
              Live() + " --list-displays\n" + StartMetering(c.Arguments) + kStopOnWord);
    const TImage expected = test::ShownFrame(c.Screen, host::TScale::Fit(), kHalf, kQuarter, c.Layout, c.Rotation);
    EXPECT_TRUE(Shows(vm, expected));
    const std::string mode = std::to_string(c.Screen.Width) + "x" + std::to_string(c.Screen.Height) + "@75";
    EXPECT_NE(vm.Console().find(kShowing + mode), std::string::npos) << vm.Console();
    // Listed as what it is, the panel's own word on its mounting with it.
    const std::string turned = c.KernelArguments[0] ? "  panel turned 90" : "";
    EXPECT_NE(vm.Console().find("  Virtual-1  connected" + turned + "  [taken: " + mode + "]"), std::string::npos)
        << vm.Console();

    vm.Send("stop");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 143", kConsoleTimeout)) << vm.Console();
    const TImage console = vm.Screen();
    EXPECT_FALSE(test::SameColours(console, expected));
    EXPECT_GT(BlackShare(console), kConsoleBlack) << "the console did not come back";
}

INSTANTIATE_TEST_SUITE_P(Kms, Panels,
                         ::testing::Values(TPanelCase{"Television",
                                                      TKmsVm::TCard::VirtioGpu,
                                                      {1920, 1080},
                                                      "",
                                                      "",
                                                      host::TLayout::Stacked,
                                                      host::TRotation::Upright},
                                           TPanelCase{"BarPanel",
                                                      TKmsVm::TCard::VirtioGpu,
                                                      {1280, 400},
                                                      "",
                                                      "",
                                                      host::TLayout::SideBySide,
                                                      host::TRotation::Upright},
                                           TPanelCase{"PortraitPanelTurned",
                                                      TKmsVm::TCard::VirtioGpu,
                                                      {400, 1280},
                                                      "--rotate 90",
                                                      "",
                                                      host::TLayout::SideBySide,
                                                      host::TRotation::Quarter},
                                           TPanelCase{"PanelThatSaysItIsTurned",
                                                      TKmsVm::TCard::VirtioGpu,
                                                      {400, 1280},
                                                      "",
                                                      "video=Virtual-1:panel_orientation=left_side_up",
                                                      host::TLayout::SideBySide,
                                                      host::TRotation::Quarter},
                                           TPanelCase{"StackedOnAScanningOutCard",
                                                      TKmsVm::TCard::Bochs,
                                                      {1280, 400},
                                                      "--layout stacked",
                                                      "",
                                                      host::TLayout::Stacked,
                                                      host::TRotation::Upright}),
                         [](const ::testing::TestParamInfo<TPanelCase>& info) { return info.param.Name; });

// Another program holding the display (a desktop, a second meter): one line
// naming the device, and exit 1; the first goes on.
TEST(Kms, SaysWhenAnotherProgramHoldsTheDisplay) {
    const TSize screen{1280, 800};
    TKmsVm vm({TKmsVm::TCard::VirtioGpu, screen, ""},
              StartMetering("") + "read word\n" + Live() + " --display kms\necho \"SECOND EXIT $?\"\n" + kStopOnWord);
    const TImage expected = test::ShownFrame(screen, host::TScale::Fit(), kHalf, kQuarter);
    ASSERT_TRUE(Shows(vm, expected));
    vm.Send("second");
    EXPECT_TRUE(vm.WaitForConsole("SECOND EXIT 1", kConsoleTimeout)) << vm.Console();
    EXPECT_NE(vm.Console().find("brisvaldomatics-live: the display /dev/dri/card0 is in use by another program"),
              std::string::npos)
        << vm.Console();
    // The first goes on: on a busy host its tone may have run dry meanwhile.
    EXPECT_TRUE(Shows(vm, expected));
    vm.Send("stop");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 143", kConsoleTimeout)) << vm.Console();
}

// A machine with no display card at all: one line, and exit 1.
TEST(Kms, SaysWhenTheMachineHasNoDisplay) {
    TKmsVm vm({TKmsVm::TCard::Absent, {}, ""}, Live() + " --display kms\necho \"LIVE EXIT $?\"\n");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 1", kConsoleTimeout)) << vm.Console();
    EXPECT_NE(vm.Console().find("brisvaldomatics-live: no display device: the kernel has no display card"),
              std::string::npos)
        << vm.Console();
}

// A display not connected when the meter starts (a television still off)
// is waited for, and taken when the kernel says it came; unplugged, waited
// for again, and taken again. The kernel's word is what a real plug sends
// (a change of the card), here made by writing the connector's state.
TEST(Kms, WaitsForTheDisplayAndComesBackToIt) {
    const TSize screen{1280, 800};
    const std::string status = "/sys/class/drm/card0-Virtual-1/status", card = "/sys/class/drm/card0/uevent";
    const auto plug = [&](const char* state) {
        return std::string("read word\necho ") + state + " > " + status + "\necho change > " + card + "\n";
    };
    TKmsVm vm({TKmsVm::TCard::VirtioGpu, screen, ""}, "echo off > " + status + "\n" + StartMetering("") + plug("on") +
                                                          plug("off") + plug("detect") + kStopOnWord);
    EXPECT_TRUE(vm.WaitForConsole(kWaiting, kConsoleTimeout)) << vm.Console();
    const TImage expected = test::ShownFrame(screen, host::TScale::Fit(), kHalf, kQuarter);
    vm.Send("on");
    EXPECT_TRUE(Shows(vm, expected));
    vm.Send("off");
    EXPECT_TRUE(test::WaitFor([&] { return Count(vm.Console(), kWaiting) == 2; }, kConsoleTimeout)) << vm.Console();
    vm.Send("detect");
    EXPECT_TRUE(Shows(vm, expected));
    vm.Send("stop");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 143", kConsoleTimeout)) << vm.Console();
}

// --blank-after: in silence the display is switched off (QEMU then shows
// that its output is not active), and on again at the first sound.
TEST(Kms, SwitchesTheDisplayOffInSilence) {
    const TSize screen{1280, 800};
    TKmsVm vm({TKmsVm::TCard::VirtioGpu, screen, ""},
              StartMetering("--blank-after 2", false) + "read word\n" + Tone() + kStopOnWord);
    const TImage dark = test::ShownFrame(screen, host::TScale::Fit(), 0, 0);
    ASSERT_TRUE(Shows(vm, dark));
    // Switched off, the display shows nothing of the meter.
    TImage blank;
    for (const auto deadline = std::chrono::steady_clock::now() + kShownTimeout;
         std::chrono::steady_clock::now() < deadline && (blank.Bgra.empty() || test::SameColours(blank, dark));)
        blank = vm.Screen();
    EXPECT_FALSE(test::SameColours(blank, dark)) << vm.Console();
    EXPECT_GT(BlackShare(blank), kConsoleBlack);
    vm.Send("sound");
    EXPECT_TRUE(Shows(vm, test::ShownFrame(screen, host::TScale::Fit(), kHalf, kQuarter)));
    vm.Send("stop");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 143", kConsoleTimeout)) << vm.Console();
}

// --idle clock: after that long in silence the display shows the time of
// the zone TZ names, as the fluorescent display's renderer draws it over
// the whole screen; the first sound brings the meter back.
TEST(Kms, ShowsTheClockInSilence) {
    const TSize screen{1280, 400};
    constexpr char kZone[] = "Asia/Kathmandu";
    TKmsVm vm({TKmsVm::TCard::VirtioGpu, screen, ""}, std::string("export TZ=") + kZone + "\n" +
                                                          StartMetering("--idle clock --idle-after 2", false) +
                                                          "read word\n" + Tone() + kStopOnWord);
    const char* old = std::getenv("TZ");
    const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TZ", kZone, 1);
    const auto clock = [&] {
        return TImage{screen.Width, screen.Height, test::ClockPicture(screen, std::time(nullptr)).Pixels};
    };
    // The minute may turn while the screen is read: the time then shown.
    TImage shown;
    for (const auto deadline = std::chrono::steady_clock::now() + kShownTimeout;
         std::chrono::steady_clock::now() < deadline && !test::SameColours(shown, clock());)
        shown = vm.Screen();
    EXPECT_TRUE(test::SameColours(shown, clock())) << vm.Console();
    if (kept)
        setenv("TZ", kept->c_str(), 1);
    else
        unsetenv("TZ");
    vm.Send("sound");
    EXPECT_TRUE(Shows(vm, test::ShownFrame(screen, host::TScale::Fit(), kHalf, kQuarter, host::TLayout::SideBySide)));
    vm.Send("stop");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 143", kConsoleTimeout)) << vm.Console();
}

// What shairport-sync says plays, written into its metadata pipe inside the
// machine: below the faces of a bar panel, the strip is the fluorescent
// display's renderer's picture of that text.
TEST(Kms, ShowsWhatIsPlayingOnTheStrip) {
    const TSize screen{1280, 400};
    const test::TTempFolder folder("kms-playing");
    // Paused as it began: the time into it still.
    const live::TStripText text{"Кино", "Группа крови", 0s};
    std::ofstream(folder / "items") << test::ShairportItem("ssnc", "pbeg") + test::ShairportItem("ssnc", "mdst") +
                                           test::ShairportItem("core", "asar", text.Artist) +
                                           test::ShairportItem("core", "minm", text.Title) +
                                           test::ShairportItem("ssnc", "mden") + test::ShairportItem("ssnc", "pfls");
    // shairport-sync keeps its pipe open while it runs.
    TKmsVm vm({TKmsVm::TCard::VirtioGpu, screen, ""}, "mkfifo /host/run/metadata.fifo\n(cat /host" + folder / "items" +
                                                          "; sleep 600) > /host/run/metadata.fifo &\n" +
                                                          StartMetering("--shairport-pipe /run/metadata.fifo", false) +
                                                          kStopOnWord);
    const TRect strip = live::RoomFor(screen, {}, host::TRotation::Upright).Strip;
    ASSERT_FALSE(strip.IsEmpty());
    live::TVfdImage drawn;
    drawn.Resize({strip.Width(), strip.Height()});
    live::TVfd().DrawStrip(text, 0, drawn);
    const auto showsStrip = [&](const TImage& shown) {
        return shown.Width == screen.Width && shown.Height == screen.Height &&
               test::SameColours(test::UprightBand(shown.Bgra.data(), screen, host::TRotation::Upright, strip), drawn);
    };
    TImage shown;
    for (const auto deadline = std::chrono::steady_clock::now() + kShownTimeout;
         std::chrono::steady_clock::now() < deadline && !showsStrip(shown);)
        shown = vm.Screen();
    EXPECT_TRUE(showsStrip(shown)) << vm.Console();
    vm.Send("stop");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 143", kConsoleTimeout)) << vm.Console();
}

// A card the meter's user may not open does not end its look for a
// display: at start it takes the next card. A card that comes later (a
// display's driver bound after the meter started) is its owner's alone when
// the kernel tells of it, and given to the video group a moment later, with
// no word of the kernel's: without udev the meter tries it again, and
// shows on it once it may.
TEST(Kms, TakesACardThatComesLaterOnceItsUserMayOpenIt) {
    const TSize screen{1280, 800};
    const std::string card1 = "/dev/dri/card1";
    TKmsVm vm({TKmsVm::TCard::VirtioGpu, screen, ""},
              std::string(kFindGpu) + kUnbindGpu + kRenderOnlyCard + kBindGpu + GiveToVideo(card1) +
                  StartMetering("", true, kNative, TRunAs::User) + "read word\n" + kUnbindGpu + "read word\n" +
                  kBindGpu + "sleep 2\n" + GiveToVideo(card1) + kStopOnWord);
    const TImage expected = test::ShownFrame(screen, host::TScale::Fit(), kHalf, kQuarter);
    const std::string showing = "brisvaldomatics-live: showing on Virtual-1 of /dev/dri/card1, ";
    EXPECT_TRUE(Shows(vm, expected));
    EXPECT_NE(vm.Console().find(showing), std::string::npos) << vm.Console();
    vm.Send("gone");
    EXPECT_TRUE(vm.WaitForConsole("; waiting for a display", kConsoleTimeout)) << vm.Console();
    vm.Send("back");
    EXPECT_TRUE(test::WaitFor([&] { return Count(vm.Console(), showing) == 2; }, kConsoleTimeout)) << vm.Console();
    EXPECT_TRUE(Shows(vm, expected));
    vm.Send("stop");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 143", kConsoleTimeout)) << vm.Console();
}

// Where udev runs (here the host's own systemd-udevd, which gives the
// cards their group, the one already there at once), the meter follows its
// events, which come once udev has given a card that has come its group:
// the card is taken at once, never found refusing.
TEST(Kms, FollowsUdevToACardThatComesLater) {
    const TSize screen{1280, 800};
    // udevadm would not act in a chroot; this one is the machine's whole system.
    const std::string udevadm = "SYSTEMD_IGNORE_CHROOT=1 " + test::InGuest("/usr/bin/udevadm ");
    TKmsVm vm({TKmsVm::TCard::VirtioGpu, screen, ""},
              std::string(kFindGpu) + kUnbindGpu + kRenderOnlyCard +
                  test::InGuest("/lib/systemd/systemd-udevd --daemon") + "\n" + udevadm +
                  "trigger --subsystem-match=drm --action=add\n" + udevadm + "settle\n" +
                  StartMetering("", true, kNative, TRunAs::User) + "read word\n" + kBindGpu + kStopOnWord);
    EXPECT_TRUE(vm.WaitForConsole(kWaiting, kConsoleTimeout)) << vm.Console();
    vm.Send("bind");
    EXPECT_TRUE(Shows(vm, test::ShownFrame(screen, host::TScale::Fit(), kHalf, kQuarter)));
    EXPECT_NE(vm.Console().find("brisvaldomatics-live: showing on Virtual-1 of /dev/dri/card1, "), std::string::npos)
        << vm.Console();
    EXPECT_EQ(vm.Console().find("not open to this user"), std::string::npos) << vm.Console();
    vm.Send("stop");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 143", kConsoleTimeout)) << vm.Console();
}

// What can never show ends the meter at start with one line and 1, so
// that a service fails where it can be seen, rather than waiting for ever:
// a device named that is no display card, whether shown or listed, and a
// connector named that the display cards do not have.
TEST(Kms, EndsOnADeviceOrConnectorThatCannotShow) {
    struct TCase {
        const char* Arguments;
        const char* Says;
    };
    const TCase cases[] = {
        {"--display kms:/dev/null", "/dev/null is not a display card: no device of the kernel's mode setting"},
        {"--list-displays --display kms:/dev/null",
         "/dev/null is not a display card: no device of the kernel's mode setting"},
        {"--display kms:/dev/dri/card1", "/dev/dri/card1 (vgem) drives no display: it only renders"},
        {"--list-displays --display kms:/dev/dri/card1", "/dev/dri/card1 (vgem) drives no display: it only renders"},
        {"--display kms:/dev/dri/renderD128",
         "/dev/dri/renderD128 is a render node, not a display card; its card is /dev/dri/card0"},
        {"--display kms --connector HDMI-A-1", "no connector HDMI-A-1 (there are Virtual-1)"},
    };
    std::string script = kRenderOnlyCard;
    for (size_t i = 0; i < std::size(cases); ++i)
        script +=
            "timeout 30 " + Live() + " " + cases[i].Arguments + "\necho \"CASE " + std::to_string(i) + " EXIT $?\"\n";
    TKmsVm vm({TKmsVm::TCard::VirtioGpu, {1280, 800}, ""}, script);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(vm.WaitForConsole("CASE " + std::to_string(i) + " EXIT", kConsoleTimeout)) << vm.Console();
        const std::string console = vm.Console();
        const size_t end = console.find("CASE " + std::to_string(i) + " EXIT");
        const size_t start = i == 0 ? console.find("BVM-GUEST READY") : console.find("CASE " + std::to_string(i - 1));
        const std::string said = console.substr(start, end - start);
        EXPECT_NE(console.find("CASE " + std::to_string(i) + " EXIT 1"), std::string::npos) << cases[i].Arguments;
        EXPECT_NE(said.find(std::string("brisvaldomatics-live: ") + cases[i].Says), std::string::npos)
            << cases[i].Arguments << "\n"
            << said;
        EXPECT_EQ(Count(said, "brisvaldomatics-live: "), 1u) << cases[i].Arguments << "\n" << said;
    }
}

// Display events that overflow the meter's socket while it is held up are
// lost, and one of them may have been a display's: the meter looks again,
// and sees the display unplugged meanwhile.
TEST(Kms, LooksAgainWhenDisplayEventsWereLost) {
    const TSize screen{1280, 800};
    const std::string status = "/sys/class/drm/card0-Virtual-1/status", card = "/sys/class/drm/card0/uevent";
    TKmsVm vm({TKmsVm::TCard::VirtioGpu, screen, ""},
              StartMetering("") +
                  "read word\nkill -STOP $LIVE\n"
                  "i=0; while [ $i -lt 1000 ]; do echo change > /sys/class/mem/null/uevent; "
                  "i=$((i + 1)); done\n"
                  "echo off > " +
                  status + "\necho change > " + card + "\nkill -CONT $LIVE\n" + kStopOnWord);
    ASSERT_TRUE(Shows(vm, test::ShownFrame(screen, host::TScale::Fit(), kHalf, kQuarter)));
    vm.Send("flood");
    EXPECT_TRUE(vm.WaitForConsole(kWaiting, kConsoleTimeout)) << vm.Console();
    vm.Send("stop");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 143", kConsoleTimeout)) << vm.Console();
}

// A monitor that drops its hot-plug in standby (as many on DisplayPort do)
// seems unplugged once the meter has switched it off in silence: the meter
// must not wake it by giving it back to the console, or it would come
// back, be taken and be switched off again, over and over. Switched off,
// the display stays off through unplugging and plugging; at the first
// sound it is on, showing the meter.
TEST(Kms, KeepsTheDisplayOffWhenItSeemsUnpluggedMeanwhile) {
    const TSize screen{1280, 800};
    const std::string connector = "/sys/class/drm/card0-Virtual-1", card = "/sys/class/drm/card0/uevent";
    const auto plug = [&](const char* state, const char* word) {
        return std::string("read word\necho ") + state + " > " + connector + "/status\necho change > " + card +
               "\nsleep 2\necho \"" + word + " $(cat " + connector + "/dpms)\"\n";
    };
    TKmsVm vm({TKmsVm::TCard::VirtioGpu, screen, ""},
              StartMetering("--blank-after 2", false) + "while [ \"$(cat " + connector +
                  "/dpms)\" != Off ]; do sleep 0.2; done\necho BLANKED\n" + plug("off", "UNPLUGGED") +
                  plug("detect", "BACK") + "read word\n" + Tone() + kStopOnWord);
    EXPECT_TRUE(vm.WaitForConsole("BLANKED", kShownTimeout)) << vm.Console();
    vm.Send("unplug");
    EXPECT_TRUE(vm.WaitForConsole("UNPLUGGED ", kConsoleTimeout)) << vm.Console();
    EXPECT_NE(vm.Console().find("UNPLUGGED Off"), std::string::npos) << vm.Console();
    vm.Send("plug");
    EXPECT_TRUE(vm.WaitForConsole("BACK ", kConsoleTimeout)) << vm.Console();
    EXPECT_NE(vm.Console().find("BACK Off"), std::string::npos) << vm.Console();
    EXPECT_EQ(vm.Console().find("waiting for a display"), std::string::npos) << vm.Console();
    vm.Send("sound");
    EXPECT_TRUE(Shows(vm, test::ShownFrame(screen, host::TScale::Fit(), kHalf, kQuarter)));
    vm.Send("stop");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 143", kConsoleTimeout)) << vm.Console();
}

#ifdef BVM_ARM64_LIVE
// The arm64 build, as most hi-fi boxes run it, on an emulated arm64 board
// with Debian's arm64 kernel and a bar panel: the same screen as on a PC.
TEST(Kms, ShowsTheArm64BuildsMeterOnAnArm64Board) {
    constexpr TPrograms arm64{BVM_ARM64_LIVE, BVM_ARM64_TONE_WRITER};
    for (const char* program : {arm64.Live, arm64.ToneWriter})
        ASSERT_TRUE(std::filesystem::exists(program)) << program << " is missing: build the linux-arm64 preset";
    const TSize screen{1280, 400};
    TKmsVm vm({TKmsVm::TCard::VirtioGpu, screen, "", TKmsVm::TArchitecture::Arm64},
              "echo \"MACHINE $(uname -m)\"\n" + StartMetering("", true, arm64) + kStopOnWord);
    EXPECT_TRUE(vm.WaitForConsole("MACHINE aarch64", kConsoleTimeout)) << vm.Console();
    const TImage expected = test::ShownFrame(screen, host::TScale::Fit(), kHalf, kQuarter, host::TLayout::SideBySide,
                                             host::TRotation::Upright);
    EXPECT_TRUE(Shows(vm, expected));
    EXPECT_NE(vm.Console().find(std::string(kShowing) + "1280x400@75"), std::string::npos) << vm.Console();
    vm.Send("stop");
    EXPECT_TRUE(vm.WaitForConsole("LIVE EXIT 143", kConsoleTimeout)) << vm.Console();
    EXPECT_GT(BlackShare(vm.Screen()), kConsoleBlack) << "the console did not come back";
}
#endif

}  // namespace
}  // namespace bvm
