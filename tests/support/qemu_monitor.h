#pragma once
// What the virtual machines of the tests (kms_vm.h, box_vm.h) share of
// QEMU: the sockets it serves, owned, and its monitor (QMP), which answers
// commands and reads the display as it shows it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/meter_image.h"
#include "tests/support/process.h"

namespace bvm::test {

// A socket QEMU serves at a path: its monitor, a console, a guest's agent.
class TQemuSocket {
public:
    // Connects once QEMU serves it. Raises std::runtime_error if QEMU ends
    // or does not serve it in time.
    TQemuSocket(const std::string& path, TProcess& qemu);
    ~TQemuSocket();
    TQemuSocket(const TQemuSocket&) = delete;
    TQemuSocket& operator=(const TQemuSocket&) = delete;

    // Sends a line. Raises std::runtime_error if QEMU went away.
    void Send(const std::string& line);
    // One line, without its end; nothing if none came in time. Raises
    // std::runtime_error if QEMU went away.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Up to `size` bytes as they come; 0 once QEMU or Shutdown ended it.
    size_t Receive(char* into, size_t size);
    // Ends a Receive waiting on another thread.
    void Shutdown();

private:
    int FSocket = -1;
};

class TQemuMonitor {
public:
    // Connects to the monitor at `path` and takes its commands; screens are
    // written into `folder`. Raises std::runtime_error as TQemuSocket does.
    TQemuMonitor(const std::string& path, TProcess& qemu, std::filesystem::path folder);

    // Sends a command and returns its answer, passing over the events
    // between. Raises std::runtime_error if no answer comes.
    std::string Ask(const std::string& command);
    // What the display shows now; empty while it cannot be read.
    TImage Screen();
    // Waits until the screen shows `expected`; the last screen seen either way.
    TImage WaitForScreen(const TImage& expected, std::chrono::milliseconds timeout);

private:
    TQemuSocket FSocket;
    std::filesystem::path FFolder;
};

}  // namespace bvm::test
