/*
 * Runs the ffmpeg program found on PATH as a child process and feeds it raw frames and sound as
 * one NUT stream through a pipe on the descriptor it reads as input. Its standard output goes to
 * /dev/null and its standard error to a nameless temporary file. The constructor finds the
 * program, starts it, closes this process's copy of the pipe's read end, builds the TMuxer and
 * writes the stream header. After that, WriteFrame is called once per frame and Finish writes the
 * trailer and waits. Every failed write and every bad exit goes through Fail, which first waits
 * for ffmpeg and then throws with the first non-blank line of its log.
 */
#include "tools/preview/ffmpeg_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tools/host/output_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace bvm::preview {
namespace {

// Both the name looked up on PATH and the first word of the child's command line.
constexpr char kFfmpeg[] = "ffmpeg";
// Only this many bytes at the start of the log are searched for a message, so a longer first line
// comes back cut short.
constexpr size_t kLogLineLimit = 4096;
// The muxer gathers up to this many bytes before handing them to WriteBytes.
constexpr int kMuxerBuffer = 1 << 16;
// BGRA, which matches AV_PIX_FMT_BGRA below and the packet size worked out in Write.
constexpr int kBytesPerPixel = 4;

// The program as a shell finds it on PATH; empty if none of its folders holds it.
std::string FindOnPath(const std::string& name) {
    const char* variable = std::getenv("PATH");
    // An unset PATH is searched as these two folders.
    const std::string folders = variable ? variable : "/bin:/usr/bin";
    for (size_t start = 0;;) {
        const size_t end = folders.find(':', start);
        // If no colon is left, substr with npos takes the rest of the string. For example,
        // "/usr/bin::/bin" yields "/usr/bin", then "", then "/bin".
        const std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        // An empty entry stands for the current folder, as a shell takes it.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat info {};
        // A directory, or a file this process may not execute, is skipped and the search moves on.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

// A file without a name in the temporary folder, for ffmpeg's messages.
host::TDescriptor UnnamedScratch() {
    // mkostemp replaces the trailing XXXXXX in place to make a unique name.
    std::string name = (std::filesystem::temp_directory_path() / "brisvaldomatics-XXXXXX").string();
    host::TDescriptor file(mkostemp(name.data(), O_CLOEXEC));
    if (!file) throw std::runtime_error("cannot make a temporary file in " + name + ": " + host::SystemError());
    // The open descriptor keeps the file alive, so it vanishes once the descriptor is closed, even
    // if the program dies first.
    unlink(name.c_str());
    return file;
}

std::string FirstLine(int log) {
    std::string text(kLogLineLimit, '\0');
    // pread reads from offset 0 without moving the file offset ffmpeg writes at. A failed read
    // leaves the text empty.
    const ssize_t got = pread(log, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    for (size_t start = 0; start < text.size();) {
        // When the last line has no newline, the npos from find is clamped to the end, so that
        // line is still taken.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        // Lines holding only spaces, tabs or CRs are skipped. For example, "\n  \r\nError
        // opening\r\n" returns "Error opening".
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            return line.substr(0, line.find_last_not_of('\r') + 1);
        start = end + 1;
    }
    return {};
}

struct TPipe {
    host::TDescriptor Read;
    host::TDescriptor Write;
};

TPipe MakePipe() {
    int ends[2];
    // O_CLOEXEC keeps both ends out of any child except where a hand-over passes one on by number.
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot start ffmpeg: " + host::SystemError());
    return {host::TDescriptor(ends[0]), host::TDescriptor(ends[1])};
}

// Frees a libav object through its function that takes the pointer's address.
template <auto Free>
struct TFreeWith {
    template <class T>
    void operator()(T* object) const {
        // The libav free functions take the pointer's address and null it. Here they null only
        // this local copy, which unique_ptr's deleter does not need.
        Free(&object);
    }
};

void FreeOutput(AVIOContext** output) {
    // The context owns the buffer from now on, so it is freed through the context's own field
    // before the context goes.
    if (*output) av_freep(&(*output)->buffer);
    avio_context_free(output);
}

void FreeFormat(AVFormatContext** format) { avformat_free_context(*format); }

}  // namespace

// The frames and the sound, muxed in playing order onto the pipe. A write
// that a signal interrupts gives up when the signal asks for a stop.
struct TFfmpegPipe::TMuxer {
    // Raises std::runtime_error when the stream cannot be made.
    TMuxer(int descriptor, const TStreams& streams, const TStopSignal& stop);

    // Each false when the stream cannot be written: ffmpeg stopped reading,
    // or a stop was asked for. The header goes at once, so that an ffmpeg
    // that cannot start shows as soon as it can.
    bool Start() {
        if (avformat_write_header(Format.get(), nullptr) < 0) return false;
        avio_flush(Output.get());
        return Output->error == 0;
    }
    bool Write(const uint8_t* frame, const std::vector<float>& sound);
    bool End() { return av_write_trailer(Format.get()) >= 0; }

    static int WriteBytes(void* opaque, uint8_t* bytes, int count);

    int Descriptor;
    const TStopSignal& Stop;
    TStreams Streams;
    // Output is declared before Format, so Format is destroyed first, while its pb still points to
    // a live context.
    std::unique_ptr<AVIOContext, TFreeWith<FreeOutput>> Output;
    std::unique_ptr<AVFormatContext, TFreeWith<FreeFormat>> Format;
    // Reused for every packet. Its data always points into the caller's buffers, never into memory
    // of its own.
    std::unique_ptr<AVPacket, TFreeWith<av_packet_free>> Packet{av_packet_alloc()};
    // Frame and Sample count frames and per-channel samples written so far. They become the
    // timestamps in 1/Fps and 1/SampleRate units.
    int64_t Frame = 0;
    int64_t Sample = 0;
};

int TFfmpegPipe::TMuxer::WriteBytes(void* opaque, uint8_t* bytes, int count) {
    TMuxer& muxer = *static_cast<TMuxer*>(opaque);
    // Partial writes are continued. An interrupted write is retried until a stop is asked for. Any
    // other error, such as EPIPE once ffmpeg has closed its end, ends the stream.
    for (int written = 0; written < count;) {
        const ssize_t n = write(muxer.Descriptor, bytes + written, static_cast<size_t>(count - written));
        if (n > 0)
            written += static_cast<int>(n);
        else if (errno != EINTR)
            return AVERROR(errno);
        else if (muxer.Stop.load() != 0)
            return AVERROR_EXIT;
    }
    return count;
}

TFfmpegPipe::TMuxer::TMuxer(int descriptor, const TStreams& streams, const TStopSignal& stop)
    : Descriptor(descriptor), Stop(stop), Streams(streams) {
    const auto failed = [] { return std::runtime_error("cannot start ffmpeg: cannot make its input stream"); };
    // av_malloc is used because libavformat takes ownership of this buffer.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kMuxerBuffer));
    if (!buffer) throw failed();
    // Write-only, with no read or seek callback, so the output cannot seek. `this` is the opaque
    // pointer WriteBytes gets, which holds because a TMuxer is always kept behind a unique_ptr.
    Output.reset(avio_alloc_context(buffer, kMuxerBuffer, 1, this, nullptr, WriteBytes, nullptr));
    if (!Output) {
        // The context was not made, so the buffer is still this function's to free.
        av_free(buffer);
        throw failed();
    }
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "nut", nullptr) < 0) throw failed();
    Format.reset(format);
    format->pb = Output.get();
    // Tells libavformat that pb was supplied from outside, so it does not open or close it.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVStream* video = avformat_new_stream(format, nullptr);
    if (!video || !Packet) throw failed();
    // avformat_write_header may change this time base, which is why Write rescales into
    // streams[0]->time_base rather than relying on it.
    video->time_base = AVRational{1, streams.Fps};
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    video->codecpar->format = AV_PIX_FMT_BGRA;
    // Raw pictures are known by the tag that names their layout alone.
    video->codecpar->codec_tag = avcodec_pix_fmt_to_codec_tag(AV_PIX_FMT_BGRA);
    video->codecpar->bits_per_coded_sample = 8 * kBytesPerPixel;
    video->codecpar->width = streams.Width;
    video->codecpar->height = streams.Height;
    // The sound stream exists only when Channels > 0, so stream index 1 is used only then.
    if (streams.Channels > 0) {
        AVStream* sound = avformat_new_stream(format, nullptr);
        if (!sound) throw failed();
        sound->time_base = AVRational{1, streams.SampleRate};
        sound->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        // The floats are sent exactly as they lie in memory, so they match F32LE on a
        // little-endian host.
        sound->codecpar->codec_id = AV_CODEC_ID_PCM_F32LE;
        sound->codecpar->sample_rate = streams.SampleRate;
        av_channel_layout_default(&sound->codecpar->ch_layout, streams.Channels);
        sound->codecpar->bits_per_coded_sample = 32;
        // Bytes per sample frame: two channels give 8 bytes.
        sound->codecpar->block_align = static_cast<int>(sizeof(float)) * streams.Channels;
    }
}

bool TFfmpegPipe::TMuxer::Write(const uint8_t* frame, const std::vector<float>& sound) {
    AVPacket& packet = *Packet;
    packet.data = const_cast<uint8_t*>(frame);
    // For example, 640x360 gives 921600 bytes.
    packet.size = Streams.Width * Streams.Height * kBytesPerPixel;
    packet.stream_index = 0;
    // At 25 fps, frame 3 is at 3/25 s. In a 1/25 time base its pts is 3.
    packet.pts = packet.dts = av_rescale_q(Frame, AVRational{1, Streams.Fps}, Format->streams[0]->time_base);
    packet.duration = av_rescale_q(1, AVRational{1, Streams.Fps}, Format->streams[0]->time_base);
    packet.flags = AV_PKT_FLAG_KEY;
    ++Frame;
    // av_write_frame does not interleave. Play order holds because each frame is written just
    // before the sound of its span.
    if (av_write_frame(Format.get(), &packet) < 0) return false;
    if (Streams.Channels == 0 || sound.empty()) return true;
    // Samples per channel: 1764 floats over 2 channels give 882.
    const int64_t samples = static_cast<int64_t>(sound.size()) / Streams.Channels;
    packet.data = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(sound.data()));
    packet.size = static_cast<int>(sound.size() * sizeof(float));
    packet.stream_index = 1;
    packet.pts = packet.dts = av_rescale_q(Sample, AVRational{1, Streams.SampleRate}, Format->streams[1]->time_base);
    packet.duration = av_rescale_q(samples, AVRational{1, Streams.SampleRate}, Format->streams[1]->time_base);
    Sample += samples;
    return av_write_frame(Format.get(), &packet) >= 0;
}

TFfmpegPipe::TFfmpegPipe(const std::vector<std::string>& arguments, std::string target, const TStreams& streams,
                         const TStopSignal& stop)
    : FTarget(std::move(target)), FStop(stop), FLog(UnnamedScratch()) {
    const std::string program = FindOnPath(kFfmpeg);
    if (program.empty())
        throw std::runtime_error(
            "cannot find ffmpeg on PATH: --video needs the ffmpeg program (Debian package ffmpeg); install it or "
            "add its folder to PATH");
    // Only errors are logged, so the log's first line is the cause. -y overwrites the target
    // without asking.
    std::vector<std::string> command{kFfmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());

    const host::TDescriptor nothing(open("/dev/null", O_WRONLY | O_CLOEXEC));
    TPipe input = MakePipe();
    std::vector<host::TChildProcess::THandOver> handOvers{
        {input.Read.Get(), kStreamInput}, {nothing.Get(), STDOUT_FILENO}, {FLog.Get(), STDERR_FILENO}};
    if (streams.Output >= 0) handOvers.push_back({streams.Output, kOutputFile});
    FFfmpeg.emplace(program, std::move(command), std::move(handOvers));
    // Its end of the pipe is the child's alone: a write fails once it has gone.
    input.Read.Reset();
    FInput = std::move(input.Write);
    FMuxer = std::make_unique<TMuxer>(FInput.Get(), streams, stop);
    // A stop is checked first so that it is reported as a stop. Otherwise the failed header is
    // blamed on ffmpeg.
    if (!FMuxer->Start()) {
        CheckStop(FStop);
        Fail();
    }
}

TFfmpegPipe::~TFfmpegPipe() = default;

void TFfmpegPipe::WriteFrame(const uint8_t* frame, const std::vector<float>& sound) {
    if (FMuxer->Write(frame, sound)) return;
    CheckStop(FStop);
    Fail();  // ffmpeg stopped reading: it has failed
}

int TFfmpegPipe::CloseAndWait() {
    // The muxer goes first because it writes through FInput's raw descriptor. Closing FInput then
    // gives ffmpeg the end of its input.
    FMuxer.reset();
    FInput.Reset();
    return FFfmpeg->Wait([this] { CheckStop(FStop); });
}

void TFfmpegPipe::Finish() {
    if (!FMuxer->End()) {
        CheckStop(FStop);
        Fail();
    }
    const int status = CloseAndWait();
    // Death by a signal counts as a failure, as does any nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail();
}

void TFfmpegPipe::Fail() {
    // Waiting first lets ffmpeg finish writing its log before the log is read.
    CloseAndWait();
    const std::string cause = FirstLine(FLog.Get());
    throw std::runtime_error("ffmpeg failed to write " + FTarget + ": " +
                             (cause.empty() ? "it stopped without saying why" : cause));
}

}  // namespace bvm::preview
