// The meter's service on a whole hi-fi box, as its user has it: Debian
// booted by its own systemd in a virtual machine of the test's own, with
// udev, a display card and our package installed with dpkg -i; the service
// enabled as installed, under its own unit and user, its options file
// alone edited to give it a source (a player's pipe, fed with a steady tone
// by a unit of the test's), or Debian's MPD playing a file through the tap
// to the ALSA loopback that stands for the DAC. The display, read through
// QEMU's monitor, must be exactly what the scaler makes of the plug-in's
// frame for the tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include "tests/support/box_vm.h"
#include "tests/support/plugin_frame.h"
#include "tests/support/sound_files.h"
#include "tools/host/command_line.h"

namespace bvm {
namespace {

using namespace std::chrono_literals;
using test::TBoxVm;
using test::TImage;

// Emulated, the meter starts in seconds once the box is up; these leave
// room for a busy host.
constexpr auto kShownTimeout = 120s;
constexpr auto kStateTimeout = 120s;
// dpkg, adduser and systemd's reload are slow to emulate.
constexpr auto kInstallTimeout = 300s;
constexpr auto kPollInterval = 1s;
constexpr char kService[] = "brisvaldomatics-live.service";
constexpr TSize kScreen{1280, 800};
// The tone's pipe, as the unit of the tone below makes it.
constexpr char kFifo[] = "/run/tone.fifo";
// What systemd-analyze may score the unit's exposure at most (0 to 10).
constexpr double kMostExposure = 2.5;

std::string Tone() {
    return std::string(kFifo) + " " + std::to_string(test::kHalfDb) + " " + std::to_string(test::kQuarterDb);
}

// The options that meter the tone's pipe as it is.
std::string MeterTheTone() { return std::string("--source fifo:") + kFifo + " --fifo-format 48000:f:2 --gain 0"; }

// The meter's service enabled with `options` in its options file, the only
// file of the package's that is edited.
void EnableTheMeter(TBoxVm::TBox& box, const std::string& options) {
    const std::string edit =
        "sed -i 's|^BRISVALDOMATICS_OPTIONS=.*|BRISVALDOMATICS_OPTIONS=\"" + options + "\"|' $options\n";
    box.Setup += "options=/etc/default/brisvaldomatics-live\ngrep -q '^BRISVALDOMATICS_OPTIONS=\"\"$' $options\n" +
                 edit + "systemctl enable brisvaldomatics-live.service\n";
}

// A box whose player's pipe carries a steady tone from boot (a unit of the
// test's that starts before the meter), and whose meter's service is
// enabled with `options`.
TBoxVm::TBox MeteringTone(const std::string& options) {
    TBoxVm::TBox box;
    box.Screen = kScreen;
    box.Copies["/usr/local/bin/bvm_tone_writer"] = BVM_TONE_WRITER;
    box.Files["/etc/systemd/system/bvm-tone.service"] = std::string(R"([Unit]
Description=A player's pipe carrying a steady tone
Before=brisvaldomatics-live.service
[Service]
ExecStartPre=/bin/sh -c 'test -p /run/tone.fifo || mkfifo -m 644 /run/tone.fifo'
ExecStart=/usr/local/bin/bvm_tone_writer )") + Tone() + R"(
[Install]
WantedBy=multi-user.target
)";
    box.Setup = "systemctl enable bvm-tone.service\n";
    EnableTheMeter(box, options);
    return box;
}

// A property of the service, as systemctl shows it.
std::string Property(TBoxVm& vm, const std::string& name) {
    std::string value = vm.Run("systemctl show -P " + name + " " + kService).Output;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

// Waits until the service's property has that value.
bool Becomes(TBoxVm& vm, const std::string& name, const std::string& value) {
    for (const auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(kPollInterval))
        if (Property(vm, name) == value) return true;
    return false;
}

::testing::AssertionResult ShowsTheTone(TBoxVm& vm) {
    const TImage expected = test::ShownFrame(kScreen, host::TScale::Fit(), test::kHalf, test::kQuarter);
    const TImage shown = vm.WaitForScreen(expected, kShownTimeout);
    if (test::SameColours(shown, expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (shown.Bgra.empty() ? "the screen cannot be read" : "the screen differs")
                                         << "\n"
                                         << vm.Diagnosis();
}

// The service's options as installed: it finds the tap by itself.
constexpr char kInstalledOptions[] = "";
// The tone MPD plays: 16-bit stereo at a rate the loopback takes as it is,
// long enough to hold a second of sound, and recorded from the loopback's
// other end for long enough to hold one whole play of it between repeats.
constexpr int kRate = 48000;
constexpr int kRecordSeconds = 3;
constexpr char kMpd[] = "mpd.service";
// The DAC as MPD's output names it through the tap: the one line of MPD's
// configuration that the tap asks for, and the loopback's end it plays to.
constexpr char kMpdDevice[] = R"(device "brisvaldomatics:SLAVE=\"hw:Loopback,0\"")";
constexpr char kLoopbackOtherEnd[] = "hw:Loopback,1";
// What the unit that loads the display's driver late writes: the meter's
// process then, and the cards there were before it loaded it.
constexpr char kLateCardReport[] = "/run/bvm-late-card";

// A sine of 16-bit samples at -6 dBFS on the left and -12 dBFS on the
// right, its peaks exact, and every sample away from them off by a random
// step of at most one, so that no stretch of the tone is like another and
// a run of it found in a recording is where it lies.
std::string TonePcm() {
    std::string pcm;
    std::mt19937 random(31);
    const std::vector<float> tone = test::Tones({test::kHalfDb, test::kQuarterDb}, kRate, 1.0);
    for (const float level : tone) {
        int sample = static_cast<int>(std::lround(level * 32768));
        if (std::abs(sample) < 8000) sample += static_cast<int>(random() % 3) - 1;
        pcm += static_cast<char>(sample & 0xff);
        pcm += static_cast<char>((sample >> 8) & 0xff);
    }
    return pcm;
}

// `pcm` in a WAV file as MPD reads it.
std::string Wav(const std::string& pcm) {
    const auto word = [](uint32_t value, int bytes) {
        std::string text;
        for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xff);
        return text;
    };
    constexpr int kChannels = 2, kSampleBytes = 2;
    const auto size = static_cast<uint32_t>(pcm.size());
    return "RIFF" + word(36 + size, 4) + "WAVEfmt " + word(16, 4) + word(1, 2) + word(kChannels, 2) + word(kRate, 4) +
           word(kRate * kChannels * kSampleBytes, 4) + word(kChannels * kSampleBytes, 2) + word(8 * kSampleBytes, 2) +
           "data" + word(size, 4) + pcm;
}

// A box where Debian's MPD plays the tone again and again from boot
// through the tap to the loopback, which stands for the DAC; its meter's
// service enabled as installed. The display's driver is kept from udev and
// loaded by a unit of the test's once the meter runs, as a board's display
// that binds late comes.
TBoxVm::TBox PlayingThroughTheTap() {
    TBoxVm::TBox box;
    box.Screen = kScreen;
    // Put into MPD's music folder by the setup: a file of the case's owns
    // each folder of its path as the case's files make it, and MPD's own
    // folder is MPD's to write.
    box.Files["/usr/local/share/bvm/tone.wav"] = Wav(TonePcm());
    // What a listener asks of MPD once: the tone, over and over. MPD keeps
    // it in its state, and plays it again when it starts again.
    box.Files["/usr/local/bin/bvm-play"] = R"(#!/bin/bash
until [ "$done" = yes ]; do
    sleep 1
    exec 3<>/dev/tcp/127.0.0.1/6600 || continue
    printf 'command_list_begin\nclear\nadd tone.wav\nrepeat 1\nplay\ncommand_list_end\nclose\n' >&3
    reply=$(cat <&3)
    exec 3<&-
    echo "MPD: $reply"
    case $reply in *ACK*) ;; *OK*) done=yes ;; esac
done
)";
    box.Files["/etc/systemd/system/bvm-play.service"] = R"([Unit]
Description=A listener asking MPD to play the tone
After=mpd.service
[Service]
ExecStart=/bin/bash /usr/local/bin/bvm-play
[Install]
WantedBy=multi-user.target
)";
    box.Files["/etc/modprobe.d/bvm-late-card.conf"] = "blacklist virtio_gpu\n";
    box.Files["/usr/local/bin/bvm-late-card"] = std::string(R"sh(#!/bin/sh
until pid=$(systemctl show -P MainPID brisvaldomatics-live) && [ "$pid" != 0 ]; do sleep 1; done
sleep 3
echo "$pid $(ls /dev/dri 2>/dev/null)" >)sh") + kLateCardReport +
                                                "\nmodprobe virtio_gpu\n";
    box.Files["/etc/systemd/system/bvm-late-card.service"] = R"([Unit]
Description=The display's driver, loaded once the meter runs
After=brisvaldomatics-live.service
[Service]
ExecStart=/bin/sh /usr/local/bin/bvm-late-card
[Install]
WantedBy=multi-user.target
)";
    box.Setup = "printf 'audio_output {\\n\\ttype \"alsa\"\\n\\tname \"DAC\"\\n\\t%s\\n}\\n' '" +
                std::string(kMpdDevice) +
                "' >>/etc/mpd.conf\n"
                "echo snd-aloop >/etc/modules-load.d/bvm-dac.conf\n"
                "mkdir -p /var/lib/mpd/music\ncp /usr/local/share/bvm/tone.wav /var/lib/mpd/music/\n"
                "systemctl enable mpd.service bvm-play.service bvm-late-card.service\n";
    EnableTheMeter(box, kInstalledOptions);
    return box;
}

// The tone as the meter shows it, with the gain it adds as installed.
TImage ShownTone() {
    const float gain = static_cast<float>(std::pow(10.0, host::kDefaultGainDb / 20));
    return test::ShownFrame(kScreen, host::TScale::Fit(), test::kHalf * gain, test::kQuarter * gain);
}

// A unit's main process, as systemctl shows it.
std::string MainPid(TBoxVm& vm, const std::string& unit) {
    std::string pid = vm.Run("systemctl show -P MainPID " + unit).Output;
    if (!pid.empty() && pid.back() == '\n') pid.pop_back();
    return pid;
}

// The state of the box's player, its cards and its rings besides the meter's.
std::string PlayerDiagnosis(TBoxVm& vm) {
    const TBoxVm::TAnswer answer = vm.Run(
        "systemctl status --no-pager --full mpd bvm-play bvm-late-card; journalctl -b --no-pager -u mpd -u bvm-play "
        "-u bvm-late-card -u brisvaldomatics-live | tail -n 60; cat /proc/asound/cards; ls -l /dev/shm /dev/dri");
    return answer.Output + answer.Errors + vm.Diagnosis();
}

// The display leaves the tone (the meter fell, or went) and shows it again.
::testing::AssertionResult ShowsTheToneAgain(TBoxVm& vm) {
    const TImage tone = ShownTone();
    bool left = false;
    for (const auto deadline = std::chrono::steady_clock::now() + kShownTimeout;
         !left && std::chrono::steady_clock::now() < deadline;)
        left = !test::SameColours(vm.Screen(), tone);
    if (!left) return ::testing::AssertionFailure() << "the display never left the tone\n" << PlayerDiagnosis(vm);
    if (test::SameColours(vm.WaitForScreen(tone, kShownTimeout), tone)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the display did not show the tone again\n" << PlayerDiagnosis(vm);
}

class Box : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = TBoxVm::CannotRun()) GTEST_SKIP() << *reason;
    }
};

// Enabled as installed, the service shows the meter from boot, as its own
// user in the groups that reach the display and the sound cards, under a
// unit that systemd-analyze scores as little exposed. The package installed
// again, as an upgrade installs it, restarts the running meter (a new
// process) and adds nothing to what dpkg says on standard error, nor did
// the first install.
TEST_F(Box, ShowsTheMeterFromBootAndAgainAfterAReinstall) {
    TBoxVm::TBox box = MeteringTone(MeterTheTone());
    box.Copies["/root/brisvaldomatics.deb"] = std::string(BVM_BOX_IMAGE_DIR) + "/brisvaldomatics.deb";
    TBoxVm vm(box);
    ASSERT_TRUE(ShowsTheTone(vm));
    const std::string pid = Property(vm, "MainPID");
    EXPECT_EQ(vm.Run("stat -c %U /proc/" + pid).Output, "brisvaldomatics\n");
    const std::string groups =
        vm.Run("for id in $(sed -n 's/^Groups://p' /proc/" + pid + "/status); do getent group $id | cut -d: -f1; done")
            .Output;
    for (const std::string group : {"video", "audio"})
        EXPECT_NE(groups.find(group + "\n"), std::string::npos) << groups;
    // Its sandbox let it open the display: a card whose driver came after
    // the service started is refused unless the kernel knew cards then.
    const std::string journal = vm.Run("journalctl -b --no-pager -u " + std::string(kService)).Output;
    EXPECT_EQ(journal.find("Operation not permitted"), std::string::npos) << journal;

    const std::string analysis =
        vm.Run("systemd-analyze security --offline=yes /lib/systemd/system/" + std::string(kService)).Output;
    const std::string overall = "Overall exposure level for " + std::string(kService) + ": ";
    const size_t at = analysis.find(overall);
    ASSERT_NE(at, std::string::npos) << analysis;
    const double exposure = std::stod(analysis.substr(at + overall.size()));
    RecordProperty("exposure", std::to_string(exposure));
    EXPECT_LE(exposure, kMostExposure) << analysis;

    const TBoxVm::TAnswer reinstall = vm.Run("dpkg -i /root/brisvaldomatics.deb", kInstallTimeout);
    EXPECT_EQ(reinstall.Status, 0) << reinstall.Output << reinstall.Errors;
    EXPECT_EQ(reinstall.Errors, "");
    EXPECT_EQ(Property(vm, "ActiveState"), "active") << vm.Diagnosis();
    EXPECT_NE(Property(vm, "MainPID"), pid) << vm.Diagnosis();
    EXPECT_TRUE(ShowsTheTone(vm));
    const std::string install = test::ReadText(std::string(BVM_BOX_IMAGE_DIR) + "/install.log");
    EXPECT_TRUE(install.ends_with("standard error:\n")) << install;
}

// A mistake in the options file is a usage error (exit 2): the service
// fails once, says why in its journal, and is not started again and again.
TEST_F(Box, StopsAtAMistakeInItsOptions) {
    TBoxVm vm(MeteringTone(MeterTheTone() + " --no-such-option"));
    EXPECT_TRUE(Becomes(vm, "ActiveState", "failed")) << vm.Diagnosis();
    EXPECT_EQ(Property(vm, "ExecMainStatus"), "2");
    EXPECT_EQ(Property(vm, "NRestarts"), "0");
    EXPECT_NE(vm.Run("journalctl -b --no-pager -u " + std::string(kService)).Output.find("--no-such-option"),
              std::string::npos)
        << vm.Diagnosis();
}

// A system without the group render (no udev rules made it) starts the
// service all the same.
TEST_F(Box, StartsWithoutTheGroupRender) {
    TBoxVm::TBox box = MeteringTone(MeterTheTone());
    box.Setup += "groupdel render\n";
    TBoxVm vm(box);
    EXPECT_NE(vm.Run("getent group render").Status, 0);
    EXPECT_TRUE(ShowsTheTone(vm));
    EXPECT_EQ(Property(vm, "ActiveState"), "active");
}

// MPD, as Debian packages it, plays a file through the tap to the loopback
// that stands for the DAC, from boot: the DAC gets every byte MPD played,
// and the meter, as installed, shows the tone on a
// display whose card came after it started. MPD and the meter each
// restart without touching the other, and the display leaves the tone and
// shows it again.
TEST_F(Box, ShowsMpdPlayingThroughTheTapFromBoot) {
    TBoxVm vm(PlayingThroughTheTap());
    ASSERT_TRUE(test::SameColours(vm.WaitForScreen(ShownTone(), kShownTimeout), ShownTone())) << PlayerDiagnosis(vm);
    const std::string meter = MainPid(vm, kService), mpd = MainPid(vm, kMpd);
    EXPECT_EQ(vm.Run("stat -c %U /proc/" + meter).Output, "brisvaldomatics\n");
    EXPECT_EQ(vm.Run("stat -c %U /proc/" + mpd).Output, "mpd\n");
    // The card came once a meter ran, when the kernel had none. A meter
    // that finds no card at all ends (exit 1), and the service starts it
    // again: the sandbox lets the new one open the card that came.
    const std::string late = vm.Run(std::string("cat ") + kLateCardReport).Output;
    EXPECT_TRUE(late.ends_with(" \n") && std::stoi(late) > 0) << late << PlayerDiagnosis(vm);
    const std::string journal = vm.Run("journalctl -b --no-pager -u " + std::string(kService)).Output;
    EXPECT_EQ(journal.find("Operation not permitted"), std::string::npos) << journal;

    const TBoxVm::TAnswer recorded = vm.Run(
        "arecord -q -D " + std::string(kLoopbackOtherEnd) + " -t raw -f S16_LE -c 2 -r " + std::to_string(kRate) +
        " -d " + std::to_string(kRecordSeconds) + " /run/recorded.raw && cat /run/recorded.raw");
    ASSERT_EQ(recorded.Status, 0) << recorded.Errors;
    const std::string tone = TonePcm();
    EXPECT_NE(std::search(recorded.Output.begin(), recorded.Output.end(), tone.begin(), tone.end()),
              recorded.Output.end())
        << "the DAC did not get the tone as MPD played it, in " << recorded.Output.size() << " bytes";

    ASSERT_EQ(vm.Run("systemctl restart mpd").Status, 0) << vm.Diagnosis();
    EXPECT_NE(MainPid(vm, kMpd), mpd);
    EXPECT_TRUE(ShowsTheToneAgain(vm));
    EXPECT_EQ(MainPid(vm, kService), meter);

    const std::string restartedMpd = MainPid(vm, kMpd);
    ASSERT_EQ(vm.Run("systemctl restart brisvaldomatics-live").Status, 0) << vm.Diagnosis();
    EXPECT_NE(MainPid(vm, kService), meter);
    EXPECT_TRUE(ShowsTheToneAgain(vm));
    EXPECT_EQ(MainPid(vm, kMpd), restartedMpd);
}

}  // namespace
}  // namespace bvm
