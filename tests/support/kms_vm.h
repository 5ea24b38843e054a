#pragma once
// A virtual machine of the test's own for what only a display without a
// desktop shows: QEMU emulating a computer (a PC, or an arm64 board as
// hi-fi boxes are) with Debian's kernel, a virtual display card
// (virtio-gpu, bochs) or none, and no desktop at all. It runs a
// script of the test's (busybox sh) in which the host's own programs run
// under `chroot /host`, with the host's files read-only and a writable
// /run; the script reads the lines the test sends to its console. The
// screen is read through QEMU's monitor, as the display shows it.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/rect.h"
#include "tests/support/meter_image.h"
#include "tests/support/process.h"
#include "tests/support/qemu_monitor.h"
#include "tests/support/temp_folder.h"

namespace bvm::test {

class TKmsVm {
public:
    enum class TCard { VirtioGpu, Bochs, Absent };
    // The guest's architecture, Debian's name for it; an arm64 guest runs
    // the programs of the arm64 build.
    enum class TArchitecture { Amd64, Arm64 };
    struct TMachine {
        TCard Card = TCard::VirtioGpu;
        TSize Screen{1280, 800};      // the display's preferred mode
        std::string KernelArguments;  // more, such as video=Virtual-1:panel_orientation=left_side_up
        TArchitecture Architecture = TArchitecture::Amd64;
    };

    // Boots it and runs `script`. Raises std::runtime_error if QEMU cannot start.
    TKmsVm(const TMachine& machine, const std::string& script);
    ~TKmsVm();
    TKmsVm(const TKmsVm&) = delete;
    TKmsVm& operator=(const TKmsVm&) = delete;

    // What the display shows now; empty while it cannot be read.
    TImage Screen() { return FMonitor->Screen(); }
    // Waits until the screen shows `expected`; the last screen seen either way.
    TImage WaitForScreen(const TImage& expected, std::chrono::milliseconds timeout) {
        return FMonitor->WaitForScreen(expected, timeout);
    }
    // What the machine has printed on its console so far.
    std::string Console() const;
    // Waits until the console has printed `text`.
    bool WaitForConsole(const std::string& text, std::chrono::milliseconds timeout) const;
    // A line for the script's `read`.
    void Send(const std::string& line);

private:
    void Listen();

    TTempFolder FFolder{"kms-vm"};
    std::optional<TProcess> FQemu;
    std::optional<TQemuSocket> FConsole;
    std::optional<TQemuMonitor> FMonitor;
    mutable std::mutex FMutex;
    std::string FPrinted;
    std::thread FListener;
};

// What the guest's script runs a program of a build of the guest's
// architecture with: its path as the host has it, under the host's files,
// where the host keeps that architecture's libraries too.
std::string InGuest(const std::string& command);

}  // namespace bvm::test
