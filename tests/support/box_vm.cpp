#include "tests/support/box_vm.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bvm::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kMemoryMegabytes = 1024;
constexpr int kProcessors = 2;
constexpr auto kStartTimeout = 20s;
// Emulated, Debian's systemd takes half a minute to a minute to start the
// box, more beside other builds.
constexpr auto kBootTimeout = 300s;
constexpr auto kPollInterval = 200ms;
constexpr char kImageFolder[] = BVM_BOX_IMAGE_DIR;
// What the box's initramfs (tests/vm/box/init) says when the case's setup fails.
constexpr char kSetupFailed[] = "BVM-BOX: the case's setup failed";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

// A socket QEMU serves at `path`, once it is there.
int Connect(const std::string& path, TProcess& qemu) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    for (const auto deadline = TClock::now() + kStartTimeout;; std::this_thread::sleep_for(kPollInterval)) {
        const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return connection;
        close(connection);
        if (TClock::now() > deadline || !qemu.Running())
            throw std::runtime_error("QEMU did not start: " + qemu.Errors());
    }
}

// One line from a socket, without its end; nothing if none came in time.
std::optional<std::string> ReadLine(int socket, std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = TClock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        pollfd ready{socket, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char c = 0;
        if (recv(socket, &c, 1, 0) != 1) throw std::runtime_error("the box's QEMU went away");
        if (c == '\n') return line;
        line += c;
    }
}

void Send(int socket, const std::string& line) {
    const std::string text = line + "\n";
    if (send(socket, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("the box's QEMU went away");
}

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
    for (const auto& [path, text] : box.Files) Write(cases / "files" / path.substr(1), text);
    for (const auto& [path, from] : box.Copies) {
        std::filesystem::create_directories((cases / "files" / path.substr(1)).parent_path());
        std::filesystem::copy_file(from, cases / "files" / path.substr(1));
    }
    std::filesystem::create_directories(cases / "files");
    Write(cases / "setup.sh", box.Setup);

    const std::string overlay = FFolder / "box.qcow2";
    TProcess overlayMaker({"qemu-img", "create", "-q", "-f", "qcow2", "-b", image / "box.ext4", "-F", "raw", overlay},
                          {}, FFolder.Path());
    if (overlayMaker.Wait(kStartTimeout) != 0)
        throw std::runtime_error("no overlay on " + (image / "box.ext4").string() + ": " + overlayMaker.Errors());

    const std::string agent = FFolder / "agent.sock", monitor = FFolder / "monitor.sock";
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
    FQemu.emplace(command, TEnvironment{}, FFolder.Path());
    FMonitor = Connect(monitor, *FQemu);
    ReadLine(FMonitor, kStartTimeout);  // its greeting
    Ask(R"({"execute":"qmp_capabilities"})");
    FAgent = Connect(agent, *FQemu);
    const TAnswer up = Run("systemctl is-system-running --wait", kBootTimeout);
    if (up.Output != "running\n" && up.Output != "degraded\n")
        throw std::runtime_error("the box did not start: " + up.Output + up.Errors);
    if (Console().find(kSetupFailed) != std::string::npos)
        throw std::runtime_error("the case's setup failed in the box:\n" + Console());
}

TBoxVm::~TBoxVm() {
    FQemu.reset();
    if (FAgent >= 0) close(FAgent);
    if (FMonitor >= 0) close(FMonitor);
}

TBoxVm::TAnswer TBoxVm::Run(const std::string& script, std::chrono::milliseconds timeout) {
    Send(FAgent, Base64(script));
    const std::optional<std::string> line = ReadLine(FAgent, timeout);
    if (!line) throw std::runtime_error("the box did not answer in time: " + script + "\n" + Console());
    std::istringstream fields(*line);
    TAnswer answer;
    std::string output, errors;
    fields >> answer.Status >> output >> errors;
    answer.Output = FromBase64(output);
    answer.Errors = FromBase64(errors);
    return answer;
}

// Sends a command to QEMU's monitor and returns its answer, passing over the events between.
std::string TBoxVm::Ask(const std::string& command) {
    Send(FMonitor, command);
    for (;;) {
        const std::optional<std::string> answer = ReadLine(FMonitor, kStartTimeout);
        if (!answer) throw std::runtime_error("QEMU's monitor did not answer " + command);
        if (answer->find("\"return\"") != std::string::npos || answer->find("\"error\"") != std::string::npos)
            return *answer;
    }
}

TImage TBoxVm::Screen() {
    const std::string file = FFolder / "screen.png";
    std::filesystem::remove(file);
    const std::string answer =
        Ask(R"({"execute":"screendump","arguments":{"filename":")" + file + R"(","format":"png"}})");
    if (answer.find("\"error\"") != std::string::npos || !std::filesystem::exists(file)) return {};
    return ReadSnapshot(file);
}

TImage TBoxVm::WaitForScreen(const TImage& expected, std::chrono::milliseconds timeout) {
    TImage shown;
    for (const auto deadline = TClock::now() + timeout; TClock::now() < deadline;
         std::this_thread::sleep_for(kPollInterval)) {
        shown = Screen();
        if (SameColours(shown, expected)) break;
    }
    return shown;
}

std::string TBoxVm::Console() const { return ReadText(FFolder / "console.log"); }

std::string TBoxVm::Diagnosis() {
    const TAnswer service =
        Run("systemctl status --no-pager --full brisvaldomatics-live; journalctl -b --no-pager -n 40");
    const std::string console = Console();
    return service.Output + service.Errors + "\nconsole:\n" +
           console.substr(console.size() > 4000 ? console.size() - 4000 : 0);
}

}  // namespace bvm::test
