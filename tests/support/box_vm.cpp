/*
 * Boots a test's own emulated box and lets the test run commands in it. The case's files, copies
 * and setup script go into a folder that QEMU shares read-only with the guest. A qcow2 overlay is
 * laid on the image's raw disk, and QEMU starts with an agent socket and a monitor socket. Each
 * script goes to the agent base64-encoded, and the answer is one line of a status and two base64
 * fields. The constructor returns only once systemd reports running or degraded and the console
 * lacks the setup-failure text.
 */
#include "tests/support/box_vm.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bvm::test {
namespace {

using namespace std::chrono_literals;

constexpr int kMemoryMegabytes = 1024;
constexpr int kProcessors = 2;
constexpr auto kStartTimeout = 20s;
// Emulated, Debian's systemd takes half a minute to a minute to start the
// box, more beside other builds.
constexpr auto kBootTimeout = 300s;
constexpr char kImageFolder[] = BVM_BOX_IMAGE_DIR;
// What the box's initramfs (tests/vm/box/init) says when the case's setup fails.
constexpr char kSetupFailed[] = "BVM-BOX: the case's setup failed";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes each group of three bytes as four characters, padding with '='. For "ab", the characters
// for k = 0..2 satisfy i + k <= 2, and k = 3 gives one '='.
std::string Base64(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
        for (size_t k = 0; k < 4; ++k) text += i + k <= bytes.size() ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    return text;
}

// Stops at the first '=' or any character outside the alphabet. It keeps the leftover bits and
// emits a byte once eight are held. For "YQ==", Y (24) and Q (16) give group 1552 and 12 bits,
// which yields (1552 >> 4) & 0xff = 97, the byte 'a'.
std::string FromBase64(const std::string& text) {
    std::string bytes;
    uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        const char* at = std::strchr(kAlphabet, c);
        if (c == '=' || !at || c == '\0') break;
        group = group << 6 | static_cast<uint32_t>(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xff);
        }
    }
    return bytes;
}

// Makes the parent folders first, so a box path nested in folders that do not exist yet can be
// written.
void Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

std::optional<std::string> TBoxVm::CannotRun() {
    if (geteuid() != 0) return "a box's image is made with mmdebstrap and dpkg in its root, as root alone";
    return std::nullopt;
}

TBoxVm::TBoxVm(const TBox& box) {
    const std::filesystem::path image = kImageFolder, cases = FFolder / "case";
    // Each path must start with '/', which substr(1) drops so that it lands under files/.
    for (const auto& [path, text] : box.Files) Write(cases / "files" / path.substr(1), text);
    for (const auto& [path, from] : box.Copies) {
        std::filesystem::create_directories((cases / "files" / path.substr(1)).parent_path());
        // copy_file with default options fails if the target already exists, so a path listed in
        // both Files and Copies raises an error.
        std::filesystem::copy_file(from, cases / "files" / path.substr(1));
    }
    // Ensures files/ exists even when the case puts nothing in.
    std::filesystem::create_directories(cases / "files");
    Write(cases / "setup.sh", box.Setup);

    // Writes go to this overlay, so every box boots from the same unchanged box.ext4.
    const std::string overlay = FFolder / "box.qcow2";
    TProcess overlayMaker({"qemu-img", "create", "-q", "-f", "qcow2", "-b", image / "box.ext4", "-F", "raw", overlay},
                          {}, FFolder.Path());
    if (overlayMaker.Wait(kStartTimeout) != 0)
        throw std::runtime_error("no overlay on " + (image / "box.ext4").string() + ": " + overlayMaker.Errors());

    const std::string agent = FFolder / "agent.sock", monitor = FFolder / "monitor.sock";
    // Together with the "virtio-gpu-pci,xres=" prefix below, this forms "xres=1280,yres=800" for
    // the default screen.
    const std::string screen = std::to_string(box.Screen.Width) + ",yres=" + std::to_string(box.Screen.Height);
    const std::vector<std::string> command = {
        // A small firmware that boots the bare kernel sooner than the usual BIOS.
        "qemu-system-x86_64", "-M", "pc", "-bios", "/usr/share/qemu/qboot.rom", "-accel", "tcg", "-m",
        std::to_string(kMemoryMegabytes), "-smp", std::to_string(kProcessors), "-nodefaults", "-no-reboot", "-display",
        "none", "-kernel", image / "kernel", "-initrd", image / "initrd.gz",
        // Under a busy host's emulation the kernel's check of its timer may
        // fail and stop the boot; the timer is right.
        "-append", "console=ttyS0 no_timer_check quiet panic=-1", "-drive",
        "file=" + overlay + ",format=qcow2,if=virtio", "-virtfs",
        "local,path=" + cases.string() + ",mount_tag=case,security_model=none,readonly=on", "-device",
        "virtio-serial-pci", "-chardev", "socket,id=agent,path=" + agent + ",server=on,wait=off", "-device",
        "virtserialport,chardev=agent,name=bvm.agent", "-qmp", "unix:" + monitor + ",server=on,wait=off", "-serial",
        "file:" + (FFolder / "console.log"), "-device", "virtio-gpu-pci,xres=" + screen};
    // QEMU must be started before the monitor and agent connect to the sockets it serves.
    FQemu.emplace(command, TEnvironment{}, FFolder.Path());
    FMonitor.emplace(monitor, *FQemu, FFolder.Path());
    FAgent.emplace(agent, *FQemu);
    // The command blocks until boot ends. A degraded system still counts as up.
    const TAnswer up = Run("systemctl is-system-running --wait", kBootTimeout);
    if (up.Output != "running\n" && up.Output != "degraded\n")
        throw std::runtime_error("the box did not start: " + up.Output + up.Errors);
    // The setup's failure shows only on the console, not in systemd's state.
    if (Console().find(kSetupFailed) != std::string::npos)
        throw std::runtime_error("the case's setup failed in the box:\n" + Console());
}

// Members are destroyed in reverse order, which would close the agent and monitor first; this ends
// QEMU before either of them.
TBoxVm::~TBoxVm() { FQemu.reset(); }

TBoxVm::TAnswer TBoxVm::Run(const std::string& script, std::chrono::milliseconds timeout) {
    FAgent->Send(Base64(script));
    const std::optional<std::string> line = FAgent->ReadLine(timeout);
    if (!line) throw std::runtime_error("the box did not answer in time: " + script + "\n" + Console());
    std::istringstream fields(*line);
    TAnswer answer;
    std::string output, errors;
    // The fields are separated by whitespace: status, then base64 output, then base64 errors.
    fields >> answer.Status >> output >> errors;
    answer.Output = FromBase64(output);
    answer.Errors = FromBase64(errors);
    return answer;
}

std::string TBoxVm::Console() const { return ReadText(FFolder / "console.log"); }

std::string TBoxVm::Diagnosis() {
    const TAnswer service =
        Run("systemctl status --no-pager --full brisvaldomatics-live; journalctl -b --no-pager -n 40");
    const std::string console = Console();
    // Keeps only the console's last 4000 characters.
    return service.Output + service.Errors + "\nconsole:\n" +
           console.substr(console.size() > 4000 ? console.size() - 4000 : 0);
}

}  // namespace bvm::test
