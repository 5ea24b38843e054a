/*
 * Talks to a running QEMU over Unix stream sockets, mainly its QMP monitor. TQemuSocket keeps
 * trying to connect until QEMU serves the socket, then offers line sends, line reads and raw
 * receives. TQemuMonitor builds on it: it reads the greeting and negotiates capabilities when
 * constructed, then sends JSON commands and skips lines until a result or an error arrives. Screen
 * has QEMU dump its display as a PNG in the test's folder and reads it back, and WaitForScreen
 * polls that until it matches a given picture.
 */
#include "tests/support/qemu_monitor.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace bvm::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// How long QEMU may take to serve its sockets, and its monitor to answer,
// emulating beside other work.
constexpr auto kStartTimeout = 20s;
constexpr auto kPollInterval = 200ms;

}  // namespace

TQemuSocket::TQemuSocket(const std::string& path, TProcess& qemu) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address keeps the path terminated, and a longer path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Each attempt uses a new socket, since one whose connect failed is not reused. The sleep runs
    // only after a failed attempt.
    for (const auto deadline = TClock::now() + kStartTimeout;; std::this_thread::sleep_for(kPollInterval)) {
        FSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
        close(FSocket);
        FSocket = -1;
        if (TClock::now() > deadline || !qemu.Running())
            throw std::runtime_error("QEMU did not start: " + qemu.Errors());
    }
}

TQemuSocket::~TQemuSocket() { close(FSocket); }

void TQemuSocket::Send(const std::string& line) {
    const std::string text = line + "\n";
    // MSG_NOSIGNAL turns a closed peer into a send error instead of a SIGPIPE that would end the
    // test. A partial send also counts as failure.
    if (send(FSocket, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("QEMU went away");
}

// Reading one byte at a time consumes nothing past the newline, which leaves later bytes for the
// next read. The deadline covers the whole line, and a partial line is dropped on timeout.
std::optional<std::string> TQemuSocket::ReadLine(std::chrono::milliseconds timeout) {
    std::string line;
    const auto deadline = TClock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        pollfd ready{FSocket, POLLIN, 0};
        // poll returns 0 on timeout and a negative value on error; both give no line.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char c = 0;
        // recv returns 0 once QEMU closes the socket.
        if (recv(FSocket, &c, 1, 0) != 1) throw std::runtime_error("QEMU went away");
        if (c == '\n') return line;
        line += c;
    }
}

size_t TQemuSocket::Receive(char* into, size_t size) {
    const ssize_t got = recv(FSocket, into, size, 0);
    // End of stream and errors both give 0.
    return got > 0 ? static_cast<size_t>(got) : 0;
}

// Shutting down both directions makes a pending or later Receive return 0.
void TQemuSocket::Shutdown() { shutdown(FSocket, SHUT_RDWR); }

TQemuMonitor::TQemuMonitor(const std::string& path, TProcess& qemu, std::filesystem::path folder)
    : FSocket(path, qemu), FFolder(std::move(folder)) {
    // The QMP greeting comes first, and QMP accepts other commands only after qmp_capabilities.
    FSocket.ReadLine(kStartTimeout);  // its greeting
    Ask(R"({"execute":"qmp_capabilities"})");
}

std::string TQemuMonitor::Ask(const std::string& command) {
    FSocket.Send(command);
    for (;;) {
        // Lines without "return" or "error", such as events, are skipped. Each line gets the full
        // kStartTimeout.
        const std::optional<std::string> answer = FSocket.ReadLine(kStartTimeout);
        if (!answer) throw std::runtime_error("QEMU's monitor did not answer " + command);
        if (answer->find("\"return\"") != std::string::npos || answer->find("\"error\"") != std::string::npos)
            return *answer;
    }
}

TImage TQemuMonitor::Screen() {
    const std::string file = FFolder / "screen.png";
    // An old dump is removed, so the existence check below reflects this command only.
    std::filesystem::remove(file);
    const std::string answer =
        Ask(R"({"execute":"screendump","arguments":{"filename":")" + file + R"(","format":"png"}})");
    // An error, or no file, gives an empty TImage.
    if (answer.find("\"error\"") != std::string::npos || !std::filesystem::exists(file)) return {};
    return ReadSnapshot(file);
}

TImage TQemuMonitor::WaitForScreen(const TImage& expected, std::chrono::milliseconds timeout) {
    TImage shown;
    for (const auto deadline = TClock::now() + timeout; TClock::now() < deadline;
         std::this_thread::sleep_for(kPollInterval)) {
        shown = Screen();
        // An empty picture differs in size from any expected one, so polling goes on. The last
        // picture is returned even if none matched, and a zero timeout returns an empty one.
        if (SameColours(shown, expected)) break;
    }
    return shown;
}

}  // namespace bvm::test
