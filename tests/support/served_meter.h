#pragma once
// The live meter serving on 127.0.0.1 as its tests and benchmarks run it:
// shown nowhere (--display none), a tone from a pipe its source; and what
// reaches it through plain sockets, so that requests may be as malformed,
// slow or many as the caller likes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tools/host/descriptor.h"

namespace bvm::test {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A sanitizer's runtime keeps memory of its own (shadow, quarantine) that
// grows as the box runs: the box's memory is counted in plain builds alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryCounted = false;
#else
inline constexpr bool kMemoryCounted = true;
#endif

inline constexpr int kFps = 30;
// How long a box may take to start serving: its page is compressed as it
// starts, which a busy machine or a sanitizer makes slow.
inline constexpr auto kStartTime = 20s;
// The name requests reach the box by, given it with --serve-name.
inline constexpr char kBoxName[] = "box";
inline const std::string kHostHeader = std::string("Host: ") + kBoxName + "\r\n";
inline constexpr size_t kMaxViewers = 200;
// Connections the box holds from one address at once.
inline constexpr size_t kMostFromOneAddress = 64;
// Full scale halved and quartered.
inline constexpr char kHalfDb[] = "-6.020599913279624";
inline constexpr char kQuarterDb[] = "-12.041199826559248";

inline std::string Exchange(uint16_t port, const std::string& request);

// The whole number that follows `prefix` in `text`, blanks between them
// allowed; none if there is none.
inline std::optional<long> NumberAfter(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return std::nullopt;
    const size_t start = text.find_first_not_of(" \t", at + prefix.size());
    if (start == std::string::npos) return std::nullopt;
    const size_t end = text.find_first_not_of("0123456789", start);
    if (end == start) return std::nullopt;
    return std::stol(text.substr(start, end - start));
}
inline std::string Get(const std::string& path);

// The tone writer's command, its pipe made in `folder`.
inline std::vector<std::string> ToneIntoPipe(const TTempFolder& folder) {
    if (mkfifo((folder / "tone").c_str(), 0600) != 0) throw std::runtime_error("cannot make the pipe");
    return {BVM_TONE_WRITER, folder / "tone", kHalfDb, kQuarterDb};
}

inline std::vector<std::string> BoxCommand(const TTempFolder& folder, const std::vector<std::string>& more) {
    std::vector<std::string> command{BVM_LIVE,
                                     "--display",
                                     "none",
                                     "--serve",
                                     "127.0.0.1:0",
                                     "--serve-name",
                                     kBoxName,
                                     "--gain",
                                     "0",
                                     "--fps",
                                     std::to_string(kFps),
                                     "--source",
                                     "fifo:" + folder / "tone",
                                     "--fifo-format",
                                     "48000:f:2"};
    command.insert(command.end(), more.begin(), more.end());
    return command;
}

// The box: the tone into a pipe, the meter serving what it hears from it,
// reached by the name kBoxName; `environment` changed for it (where MPD
// is), and `more` options.
class TBox {
public:
    explicit TBox(const TEnvironment& environment = {}, const std::vector<std::string>& more = {})
        : FFolder("serve-test"),
          FTone(ToneIntoPipe(FFolder), {}, FFolder.Path()),
          FLive(BoxCommand(FFolder, more), environment, FFolder.Path()) {
        const auto deadline = TClock::now() + kStartTime;
        std::string said;
        std::optional<long> port;
        while (!(port = NumberAfter(said = FLive.Errors(), "browsers at http://127.0.0.1:")) &&
               TClock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        if (!port) throw std::runtime_error("the box never served: " + said);
        FPort = static_cast<uint16_t>(*port);
        // Metering: its frames come at their steady pace from now on.
        while (Description().find(R"("source":"tone")") == std::string::npos && TClock::now() < deadline + 5s)
            std::this_thread::sleep_for(50ms);
    }

    std::string Description() const;

    uint16_t Port() const { return FPort; }
    TProcess& Live() { return FLive; }
    pid_t Pid() const { return FLive.Pid(); }

private:
    TTempFolder FFolder;
    TProcess FTone;
    TProcess FLive;
    uint16_t FPort = 0;
};

// Which of the loopback's addresses a connection comes from: 127.0.0.N,
// each another computer as the box sees it.
inline std::string Loopback(size_t n) { return "127.0.0." + std::to_string(n); }

// A connection to the box from `from`; `receiveBuffer`, if given, is all
// the system holds for it unread, as for a viewer on a slow network.
inline host::TDescriptor Connect(uint16_t port, std::optional<int> receiveBuffer = std::nullopt,
                                 const std::string& from = Loopback(1)) {
    host::TDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (receiveBuffer) setsockopt(socket.Get(), SOL_SOCKET, SO_RCVBUF, &*receiveBuffer, sizeof *receiveBuffer);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
        bind(socket.Get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0)
        throw std::runtime_error("cannot connect from " + from);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the box");
    return socket;
}

inline void Send(const host::TDescriptor& socket, const std::string& bytes) {
    // A server that has answered and closed may refuse the rest: that is its right.
    [[maybe_unused]] const ssize_t sent = send(socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// What arrives within `timeout`, until the server closes; `closed` says
// whether it did.
inline std::string Receive(const host::TDescriptor& socket, std::chrono::milliseconds timeout, bool* closed = nullptr) {
    std::string received;
    const auto deadline = TClock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        pollfd wait{socket.Get(), POLLIN, 0};
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) break;
        char block[65536];
        const ssize_t got = recv(socket.Get(), block, sizeof block, 0);
        if (got <= 0) {
            if (closed) *closed = true;
            return received;
        }
        received.append(block, static_cast<size_t>(got));
    }
    if (closed) *closed = false;
    return received;
}

inline std::string Exchange(uint16_t port, const std::string& request) {
    const host::TDescriptor socket = Connect(port);
    Send(socket, request);
    return Receive(socket, 5s);
}

// The status of an answer; 0 if it is none.
inline int Status(const std::string& answer) {
    if (!answer.starts_with("HTTP/1.0 ") && !answer.starts_with("HTTP/1.1 ")) return 0;
    return static_cast<int>(NumberAfter(answer.substr(0, answer.find('\r')), " ").value_or(0));
}

// The value of an answer's header `name`, none if it has none.
inline std::optional<std::string> HeaderValue(const std::string& answer, const std::string& name) {
    const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::nullopt;
    const size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

inline std::string Body(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

inline std::string Get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\n" + kHostHeader + "Connection: close\r\n\r\n";
}

// A viewer of the stream: the frames' numbers it was sent, in order.
class TViewer {
public:
    explicit TViewer(uint16_t port, std::optional<int> receiveBuffer = std::nullopt,
                     const std::string& from = Loopback(1))
        : FSocket(Connect(port, receiveBuffer, from)) {
        Send(FSocket, "GET /stream HTTP/1.1\r\n" + kHostHeader + "Accept: text/event-stream\r\n\r\n");
        fcntl(FSocket.Get(), F_SETFL, O_NONBLOCK);
    }

    int Descriptor() const { return FSocket.Get(); }
    // Takes what has come; false once the server has closed the stream.
    bool Read() {
        char block[16384];
        for (;;) {
            const ssize_t got = recv(FSocket.Get(), block, sizeof block, 0);
            if (got == 0) return false;
            if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
            FText.append(block, static_cast<size_t>(got));
            TakeFrames();
        }
    }
    // Reads for `time`; false if the server closed the stream meanwhile.
    bool Watch(std::chrono::milliseconds time) {
        const auto end = TClock::now() + time;
        for (auto now = TClock::now(); now < end; now = TClock::now()) {
            pollfd wait{FSocket.Get(), POLLIN, 0};
            poll(&wait, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
            if (!Read()) return false;
        }
        return true;
    }
    int Status() const { return test::Status(FHead); }
    // Whether the stream was ended by the box, its last chunk sent, rather than cut off.
    bool Ended() const { return FEnded; }
    const std::vector<int64_t>& Frames() const { return FFrames; }
    // What each event on what is playing said, in order.
    const std::vector<std::string>& Playing() const { return FPlaying; }
    // For each frame, from when the box took its peaks to when it arrived
    // here: the box's steady clock is this machine's.
    const std::vector<TClock::duration>& Latencies() const { return FLatencies; }
    // The frames missing between the first and the last that the meter
    // did not skip, and any sent twice or out of order; "" if none. The
    // frame clock skips numbers only past a frame taken more than a whole
    // frame late, to the first frame due after it was taken, and each
    // frame says when it was taken: a busy machine's skips are told from
    // the server's losses by the stream itself.
    std::string Lost() const {
        constexpr double kFrameMicroseconds = 1e6 / kFps;
        // The frame clock's start, as the frames tell it: none is taken
        // before it is due, and some soon after; the slack allows for
        // how soon, and for "at" in whole microseconds.
        constexpr double kClockSlackMicroseconds = 5000;
        double start = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < FFrames.size(); ++i)
            start =
                std::min(start, static_cast<double>(FTaken[i]) - static_cast<double>(FFrames[i]) * kFrameMicroseconds);
        std::string lost;
        for (size_t i = 1; i < FFrames.size(); ++i) {
            const int64_t previous = FFrames[i - 1], next = FFrames[i];
            const auto dueNext =
                static_cast<int64_t>(std::floor((static_cast<double>(FTaken[i - 1]) - start + kClockSlackMicroseconds) /
                                                kFrameMicroseconds) +
                                     1);
            if (next <= previous)
                lost += " " + std::to_string(next) + " after " + std::to_string(previous);
            else if (next > previous + 1 && next > dueNext)
                lost += " " + std::to_string(previous + 1) + ".." + std::to_string(next - 1);
        }
        return lost;
    }

private:
    void TakeFrames() {
        if (FHead.empty()) {
            const size_t end = FText.find("\r\n\r\n");
            if (end == std::string::npos) return;
            FHead = FText.substr(0, end);
            FText.erase(0, end + 4);
        }
        // The stream comes in chunks, each its length in hexadecimal, a line, then its bytes.
        for (;;) {
            const size_t line = FText.find("\r\n");
            if (line == std::string::npos) return;
            const size_t size = std::stoul(FText.substr(0, line), nullptr, 16);
            if (FText.size() < line + 2 + size + 2) return;
            FEnded = size == 0;
            FEvents += FText.substr(line + 2, size);
            FText.erase(0, line + 2 + size + 2);
            for (size_t at; (at = FEvents.find('\n')) != std::string::npos; FEvents.erase(0, at + 1)) {
                // Which event a data line belongs to: named by the line before, if any.
                const std::string text = FEvents.substr(0, at);
                if (text.empty() || text.starts_with("event: ")) FEvent = text.empty() ? "" : text.substr(7);
                if (FEvent == "playing" && text.starts_with("data: ")) FPlaying.push_back(text.substr(6));
                if (FEvents.starts_with("data: {\"frame\":")) {
                    FFrames.push_back(std::stoll(FEvents.substr(15)));
                    const size_t at = FEvents.find("\"at\":");
                    FTaken.push_back(std::stoll(FEvents.substr(at + 5)));
                    FLatencies.push_back(TClock::now().time_since_epoch() - std::chrono::microseconds(FTaken.back()));
                }
            }
        }
    }

    host::TDescriptor FSocket;
    std::string FHead;
    std::string FText;    // as received
    std::string FEvents;  // out of their chunks
    std::vector<int64_t> FFrames;
    std::vector<int64_t> FTaken;  // when the box took each, in microseconds of its steady clock
    std::vector<TClock::duration> FLatencies;
    std::string FEvent;                 // the event being read
    std::vector<std::string> FPlaying;  // the data of each "playing" event, in order
    bool FEnded = false;
};

inline std::string TBox::Description() const { return Exchange(FPort, Get("/meter.json")); }

inline size_t Viewers(uint16_t port) {
    const std::string answer = Exchange(port, Get("/meter.json"));
    return static_cast<size_t>(NumberAfter(answer, "\"viewers\":").value_or(999));
}

// Resident memory of a process, in kilobytes.
inline long ResidentKilobytes(pid_t pid) {
    return NumberAfter(ReadText("/proc/" + std::to_string(pid) + "/status"), "VmRSS:").value_or(-1);
}

}  // namespace bvm::test
