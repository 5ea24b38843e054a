#pragma once
// A whole hi-fi box of the test's own: QEMU emulating a PC with a display
// card and Debian's kernel, booting the Debian userland that
// tests/vm/box/make-image.sh made (systemd, udev, MPD, ALSA's tools and
// our package installed with dpkg -i) from a copy-on-write overlay, so
// that each box starts from the same disk. A case is what it changes
// before the box boots: files put in, and commands run in its root (a
// service enabled, an option set, a module kept from udev). Once it runs,
// the test runs commands in it as root through an agent of its own, and
// reads the display through QEMU's monitor.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/rect.h"
#include "tests/support/meter_image.h"
#include "tests/support/process.h"
#include "tests/support/qemu_monitor.h"
#include "tests/support/temp_folder.h"

namespace bvm::test {

class TBoxVm {
public:
    struct TBox {
        TSize Screen{1280, 800};  // the display's preferred mode
        // Files put into the box before it boots: where, and their text.
        std::map<std::string, std::string> Files;
        // Files of this machine put into it, mode and all: where, and which.
        std::map<std::string, std::filesystem::path> Copies;
        // Shell commands run in the box's root after the files are in and
        // before it boots.
        std::string Setup;
    };
    struct TAnswer {
        int Status = -1;
        std::string Output;
        std::string Errors;
    };

    // Whether this machine can make and run a box; the reason if not.
    static std::optional<std::string> CannotRun();
    // Boots it, and returns once its systemd has started what it starts.
    // Raises std::runtime_error if it does not come up.
    explicit TBoxVm(const TBox& box);
    ~TBoxVm();
    TBoxVm(const TBoxVm&) = delete;
    TBoxVm& operator=(const TBoxVm&) = delete;

    // Runs a shell script in the box as root, and waits for its end.
    // Raises std::runtime_error if the box does not answer within the time.
    TAnswer Run(const std::string& script, std::chrono::milliseconds timeout = std::chrono::seconds(120));
    // What the display shows now; empty while it cannot be read.
    TImage Screen() { return FMonitor->Screen(); }
    // Waits until the screen shows `expected`; the last screen seen either way.
    TImage WaitForScreen(const TImage& expected, std::chrono::milliseconds timeout) {
        return FMonitor->WaitForScreen(expected, timeout);
    }
    // What the box has printed on its console (the kernel, systemd) so far.
    std::string Console() const;
    // The service's state and its journal, and the end of the console, for
    // a test's failure.
    std::string Diagnosis();

private:
    TTempFolder FFolder{"box-vm"};
    std::optional<TProcess> FQemu;
    std::optional<TQemuMonitor> FMonitor;
    std::optional<TQemuSocket> FAgent;
};

}  // namespace bvm::test
