#include "tests/support/kms_vm.h"

#include <fstream>
#include <stdexcept>

namespace bvm::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kMemoryMegabytes = 1024;
constexpr int kProcessors = 2;
constexpr auto kPollInterval = 200ms;

std::string CardDevice(const TKmsVm::TMachine& machine) {
    const std::string size =
        ",xres=" + std::to_string(machine.Screen.Width) + ",yres=" + std::to_string(machine.Screen.Height);
    switch (machine.Card) {
        case TKmsVm::TCard::VirtioGpu:
            return "virtio-gpu-pci" + size;
        case TKmsVm::TCard::Bochs:
            return "VGA" + size;
        case TKmsVm::TCard::Absent:
            break;
    }
    return {};
}

// QEMU's program and board for the guest's architecture, the folder of the
// guest's kernel and initramfs, and what its kernel is told of the board.
struct TBoard {
    std::vector<std::string> Qemu;
    std::string Guest;
    std::string KernelArguments;
};

TBoard Board(TKmsVm::TArchitecture architecture) {
    const std::string guests = BVM_VM_GUEST_DIR;
    if (architecture == TKmsVm::TArchitecture::Arm64)
        // The board of QEMU's own for virtual machines, with a PCI bus for the
        // display card and the shared files; a Cortex-A53, as on many hi-fi
        // boards, emulated four times faster than QEMU's newest processor,
        // whose pointer authentication is slow to emulate.
        return {{"qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a53"}, guests + "/arm64", "console=ttyAMA0"};
    // A small firmware that boots the bare kernel sooner than the usual BIOS.
    // Under a busy host's emulation the kernel's check of its timer may fail
    // and stop the boot; the timer is right.
    return {{"qemu-system-x86_64", "-M", "pc", "-bios", "/usr/share/qemu/qboot.rom"},
            guests + "/amd64",
            "console=ttyS0 no_timer_check"};
}

}  // namespace

std::string InGuest(const std::string& command) { return "chroot /host " + command; }

TKmsVm::TKmsVm(const TMachine& machine, const std::string& script) {
    std::ofstream(FFolder / "script.sh") << script;
    const std::string console = FFolder / "console.sock", monitor = FFolder / "monitor.sock";
    const TBoard board = Board(machine.Architecture);
    std::vector<std::string> command = board.Qemu;
    command.insert(command.end(),
                   {"-accel", "tcg", "-m", std::to_string(kMemoryMegabytes), "-smp", std::to_string(kProcessors),
                    "-nodefaults", "-no-reboot", "-display", "none", "-kernel", board.Guest + "/kernel", "-initrd",
                    board.Guest + "/initrd.gz", "-append",
                    board.KernelArguments + " quiet panic=-1 bvm_script=" + (FFolder / "script.sh") + " " +
                        machine.KernelArguments,
                    // The console waits for the test before the machine starts, so that nothing it says is lost.
                    "-chardev", "socket,id=console,path=" + console + ",server=on,wait=on", "-serial",
                    "chardev:console", "-qmp", "unix:" + monitor + ",server=on,wait=off", "-virtfs",
                    "local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap"});
    if (machine.Card != TCard::Absent) command.insert(command.end(), {"-device", CardDevice(machine)});
    FQemu.emplace(command, TEnvironment{}, FFolder.Path());
    FConsole.emplace(console, *FQemu);
    FListener = std::thread([this] { Listen(); });
    FMonitor.emplace(monitor, *FQemu, FFolder.Path());
}

TKmsVm::~TKmsVm() {
    FQemu.reset();
    if (FConsole) FConsole->Shutdown();
    if (FListener.joinable()) FListener.join();
}

void TKmsVm::Listen() {
    char buffer[4096];
    for (size_t got; (got = FConsole->Receive(buffer, sizeof buffer)) > 0;) {
        const std::lock_guard lock(FMutex);
        FPrinted.append(buffer, got);
    }
}

std::string TKmsVm::Console() const {
    const std::lock_guard lock(FMutex);
    return FPrinted;
}

bool TKmsVm::WaitForConsole(const std::string& text, std::chrono::milliseconds timeout) const {
    for (const auto deadline = TClock::now() + timeout; TClock::now() < deadline;
         std::this_thread::sleep_for(kPollInterval))
        if (Console().find(text) != std::string::npos) return true;
    return false;
}

void TKmsVm::Send(const std::string& line) {
    // A machine that has ended shows in what the test reads of it next.
    try {
        FConsole->Send(line);
    } catch (const std::runtime_error&) {
    }
}

}  // namespace bvm::test
