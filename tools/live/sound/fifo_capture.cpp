#include "tools/live/sound/fifo_capture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/host/command_line.h"

namespace bvm::live {
namespace {

constexpr int32_t kMaxRate = 768000;
constexpr int32_t kMaxChannels = 8;
constexpr auto kIdleWait = std::chrono::seconds(1);
// Full scale of each integer format: 1.0 as a float.
constexpr float kInt16Scale = 1.0f / 32768;
constexpr float kInt24Scale = 1.0f / 8388608;
constexpr float kInt32Scale = 1.0f / 2147483648.0f;

std::string Reason() { return std::strerror(errno); }

// One sample of the pipe as a float, full scale 1.0.
float Sample(const uint8_t* bytes, TPcmFormat::TSample format) {
    switch (format) {
        case TPcmFormat::TSample::Int16: {
            int16_t value;
            std::memcpy(&value, bytes, sizeof value);
            return value * kInt16Scale;
        }
        case TPcmFormat::TSample::Int24:
        case TPcmFormat::TSample::Int32: {
            int32_t value;
            std::memcpy(&value, bytes, sizeof value);
            return static_cast<float>(value) * (format == TPcmFormat::TSample::Int24 ? kInt24Scale : kInt32Scale);
        }
        case TPcmFormat::TSample::Float: {
            float value;
            std::memcpy(&value, bytes, sizeof value);
            return value;
        }
    }
    return 0;
}

class TFifoCapture final : public TSoundSource {
public:
    TFifoCapture(std::string path, const TPcmFormat& format) : FPath(std::move(path)), FFormat(format) {}

    void Run(TSoundReport& report, const TSoundStop& stop) override {
        report.HandOver().Restart(FFormat.Rate);
        for (bool first = true;; first = false) {
            const host::TDescriptor pipe(open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (!pipe) {
                if (errno == ENOENT) throw TSoundTrouble("no pipe at " + FPath);
                throw TSoundTrouble("cannot open " + FPath + " (" + Reason() + ")");
            }
            struct stat status {};
            if (fstat(pipe.Get(), &status) != 0 || !S_ISFIFO(status.st_mode))
                throw TSoundFailure(FPath + " is not a named pipe");
            if (first) report.Metering(std::filesystem::path(FPath).filename().string(), FPath);
            Read(pipe.Get(), report, stop);
        }
    }

private:
    // Reads until the writer closes the pipe, or until, silent, the pipe is
    // no longer the one at the path: a writer that removes its pipe as it
    // ends and makes a new one as it starts leaves the one opened between
    // the two forsaken.
    void Read(int pipe, TSoundReport& report, const TSoundStop& stop) {
        const size_t frameBytes = FFormat.FrameBytes();
        // Room for all that the pipe holds, after a frame cut short: a block
        // the writer wrote at once is read, and heard, at once.
        const int capacity = fcntl(pipe, F_GETPIPE_SZ);
        if (capacity < 0) throw TSoundTrouble("cannot read " + FPath + " (" + Reason() + ")");
        std::vector<uint8_t> bytes(frameBytes + static_cast<size_t>(capacity));
        size_t held = 0;  // bytes of a frame cut short, kept for the next read
        for (;;) {
            if (!stop.WaitFor(pipe, kIdleWait)) {
                if (StillAtPath(pipe)) continue;
                return;
            }
            const ssize_t got = read(pipe, bytes.data() + held, bytes.size() - held);
            if (got == 0) return;
            if (got < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                throw TSoundTrouble("cannot read " + FPath + " (" + Reason() + ")");
            }
            held += static_cast<size_t>(got);
            const size_t frames = held / frameBytes;
            Hand(bytes.data(), frames, report);
            const size_t used = frames * frameBytes;
            std::memmove(bytes.data(), bytes.data() + used, held - used);
            held -= used;
        }
    }

    bool StillAtPath(int pipe) const {
        struct stat opened {
        }, named{};
        return fstat(pipe, &opened) == 0 && stat(FPath.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
               opened.st_ino == named.st_ino;
    }

    // The first two channels, or the one on both sides.
    void Hand(const uint8_t* bytes, size_t frames, TSoundReport& report) {
        const size_t sampleBytes = FFormat.SampleBytes(), right = FFormat.Channels > 1 ? sampleBytes : 0;
        FSamples.resize(frames * kSourceChannels);
        for (size_t i = 0; i < frames; ++i, bytes += FFormat.FrameBytes()) {
            FSamples[2 * i] = Sample(bytes, FFormat.Sample);
            FSamples[2 * i + 1] = Sample(bytes + right, FFormat.Sample);
        }
        report.HandOver().Arrived(host::TSoundHandOver::TClock::now(), FSamples.data(), frames);
    }

    std::string FPath;
    TPcmFormat FFormat;
    std::vector<float> FSamples;
};

}  // namespace

TPcmFormat ParsePcmFormat(const std::string& option, const std::string& text) {
    const std::string wanted = option + " wants RATE:BITS:CHANNELS, BITS 16, 24, 32 or f (as 44100:16:2)";
    const size_t first = text.find(':'), second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) throw host::TUsageError(wanted);
    TPcmFormat format;
    format.Rate = host::ParseInteger(option, text.substr(0, first), 1, kMaxRate);
    const std::string bits = text.substr(first + 1, second - first - 1);
    if (bits == "16")
        format.Sample = TPcmFormat::TSample::Int16;
    else if (bits == "24")
        format.Sample = TPcmFormat::TSample::Int24;
    else if (bits == "32")
        format.Sample = TPcmFormat::TSample::Int32;
    else if (bits == "f")
        format.Sample = TPcmFormat::TSample::Float;
    else
        throw host::TUsageError(wanted);
    format.Channels = host::ParseInteger(option, text.substr(second + 1), 1, kMaxChannels);
    return format;
}

std::unique_ptr<TSoundSource> FifoCapture(const std::string& path, const TPcmFormat& format) {
    return std::make_unique<TFifoCapture>(path, format);
}

}  // namespace bvm::live
