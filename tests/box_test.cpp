// The meter's service on a whole hi-fi box, as its user has it: Debian
// booted by its own systemd in a virtual machine of the test's own, with
// udev, a display card and our package installed with dpkg -i; the service
// enabled as installed, under its own unit and user, its options file
// alone edited to give it a source (a player's pipe, fed with a steady tone
// by a unit of the test's). The display, read through QEMU's monitor, must
// be exactly what the scaler makes of the plug-in's frame for the tone.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/box_vm.h"
#include "tests/support/plugin_frame.h"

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

// A box whose player's pipe carries a steady tone from boot (a unit of the
// test's that starts before the meter), and whose meter's service is
// enabled with `options` in its options file, the only file of the
// package's that is edited.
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
    const std::string edit =
        "sed -i 's|^BRISVALDOMATICS_OPTIONS=.*|BRISVALDOMATICS_OPTIONS=\"" + options + "\"|' $options\n";
    box.Setup = "options=/etc/default/brisvaldomatics-live\ngrep -q '^BRISVALDOMATICS_OPTIONS=\"\"$' $options\n" +
                edit + "systemctl enable bvm-tone.service brisvaldomatics-live.service\n";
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

}  // namespace
}  // namespace bvm
