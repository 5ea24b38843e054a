#include "tests/support/kms_vm.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace bvm::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr char kReady[] = "BVM-GUEST READY";
constexpr char kDone[] = "BVM-GUEST DONE ";
constexpr int kMemoryMegabytes = 1024;
constexpr int kProcessors = 2;
constexpr auto kMonitorTimeout = 20s;
constexpr auto kPollInterval = 200ms;

std::string CardDevice(const TKmsVm::TMachine& machine) {
    const std::string size =
        ",xres=" + std::to_string(machine.Screen.Width) + ",yres=" + std::to_string(machine.Screen.Height);
    switch (machine.Card) {
        case TKmsVm::TCard::VirtioGpu:
            return "virtio-gpu-pci" + size;
        case TKmsVm::TCard::Bochs:
            return "VGA" + size;
        case TKmsVm::TCard::None:
            break;
    }
    return {};
}

// One line of the monitor's answers, without its end.
std::string ReadLine(int socket) {
    std::string line;
    for (char c; recv(socket, &c, 1, 0) == 1;) {
        if (c == '\n') return line;
        line += c;
    }
    throw std::runtime_error("QEMU's monitor went away");
}

}  // namespace

TKmsVm::TKmsVm(const TMachine& machine, const std::string& script) {
    std::ofstream(FFolder / "script.sh") << script;
    const std::string monitor = FFolder / "monitor.sock";
    std::vector<std::string> command = {"qemu-system-x86_64", "-M", "pc", "-accel", "tcg", "-m",
                                        std::to_string(kMemoryMegabytes), "-smp", std::to_string(kProcessors),
                                        "-nodefaults", "-no-reboot", "-display", "none",
                                        // A small firmware that boots the kernel sooner than the usual BIOS.
                                        "-bios", "/usr/share/qemu/qboot.rom", "-kernel",
                                        std::string(BVM_VM_GUEST_DIR) + "/amd64/kernel", "-initrd",
                                        std::string(BVM_VM_GUEST_DIR) + "/amd64/initrd.gz", "-append",
                                        // Under a busy host's emulation the kernel's check of its timer may
                                        // fail and stop the boot; the timer is right.
                                        "console=ttyS0 quiet panic=-1 no_timer_check bvm_script=" +
                                            (FFolder / "script.sh") + " " + machine.KernelArguments,
                                        "-serial", "stdio", "-qmp", "unix:" + monitor + ",server=on,wait=off",
                                        "-virtfs",
                                        "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap"};
    if (machine.Card != TCard::None) command.insert(command.end(), {"-device", CardDevice(machine)});
    FQemu.emplace(command, TEnvironment{}, FFolder.Path());

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, monitor.c_str(), sizeof address.sun_path - 1);
    for (const auto deadline = TClock::now() + kMonitorTimeout;; std::this_thread::sleep_for(kPollInterval)) {
        FMonitor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(FMonitor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
        close(FMonitor);
        FMonitor = -1;
        if (TClock::now() > deadline || !FQemu->Running())
            throw std::runtime_error("QEMU did not start: " + FQemu->Errors());
    }
    ReadLine(FMonitor);  // its greeting
    Ask(R"({"execute":"qmp_capabilities"})");
}

TKmsVm::~TKmsVm() {
    if (FMonitor >= 0) close(FMonitor);
}

// Sends a command and returns its answer, passing over the events between.
std::string TKmsVm::Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (send(FMonitor, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("QEMU's monitor went away");
    for (;;) {
        std::string answer = ReadLine(FMonitor);
        if (answer.find("\"return\"") != std::string::npos || answer.find("\"error\"") != std::string::npos)
            return answer;
    }
}

TImage TKmsVm::Screen() {
    const std::string file = FFolder / "screen.png";
    std::filesystem::remove(file);
    const std::string answer =
        Ask(R"({"execute":"screendump","arguments":{"filename":")" + file + R"(","format":"png"}})");
    if (answer.find("\"error\"") != std::string::npos || !std::filesystem::exists(file)) return {};
    return ReadSnapshot(file);
}

TImage TKmsVm::WaitForScreen(const TImage& expected, std::chrono::milliseconds timeout) {
    TImage shown;
    for (const auto deadline = TClock::now() + timeout; TClock::now() < deadline;
         std::this_thread::sleep_for(kPollInterval)) {
        shown = Screen();
        if (SameColours(shown, expected)) break;
    }
    return shown;
}

std::string TKmsVm::Console() const { return FQemu->Output(); }

bool TKmsVm::WaitForConsole(const std::string& text, std::chrono::milliseconds timeout) const {
    for (const auto deadline = TClock::now() + timeout; TClock::now() < deadline;
         std::this_thread::sleep_for(kPollInterval))
        if (Console().find(text) != std::string::npos) return true;
    return false;
}

std::optional<int> TKmsVm::WaitForScript(std::chrono::milliseconds timeout) const {
    if (!WaitForConsole(kDone, timeout)) return std::nullopt;
    const std::string console = Console();
    return std::stoi(console.substr(console.find(kDone) + std::strlen(kDone)));
}

}  // namespace bvm::test
