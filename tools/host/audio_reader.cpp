#include "tools/host/audio_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <mutex>

namespace bvm::host {
namespace {

constexpr size_t kMeasureChunk = 1 << 16;
constexpr int kInputBuffer = 1 << 16;
// Packets the decoder may fail on in a row, no sound decoded between them,
// before the reader gives up: a damaged file's broken stretch is skipped as a
// player skips it (this is half a minute of MP3 or AAC), but a decoder that
// fails on everything, or repeats one failure, is not waited on forever.
constexpr int kMostFailuresInARow = 1000;

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string Version(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

// The libraries' own messages would interleave with the programs' one-line
// reports; every failure that matters reaches the caller as an error instead.
void SilenceLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Frees a libav object through its function that takes the pointer's address.
template <auto Free>
struct TFreeWith {
    template <class T>
    void operator()(T* object) const {
        Free(&object);
    }
};

void FreeInput(AVIOContext** input) {
    if (*input) av_freep(&(*input)->buffer);
    avio_context_free(input);
}

// A file's bytes in memory, read and sought as libavformat reads a file.
struct TMemory {
    std::span<const uint8_t> Bytes;
    int64_t At = 0;

    static int Read(void* opaque, uint8_t* buffer, int size) {
        TMemory& memory = *static_cast<TMemory*>(opaque);
        const int64_t left = static_cast<int64_t>(memory.Bytes.size()) - memory.At;
        if (left <= 0) return AVERROR_EOF;
        const int count = static_cast<int>(std::min<int64_t>(left, size));
        std::copy_n(memory.Bytes.begin() + memory.At, count, buffer);
        memory.At += count;
        return count;
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        TMemory& memory = *static_cast<TMemory*>(opaque);
        const int64_t size = static_cast<int64_t>(memory.Bytes.size());
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) return size;
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? memory.At : whence == SEEK_END ? size : -1;
        // Compared before adding: the offset may be anything a damaged file says.
        if (base < 0 || offset < -base || offset > size - base) return AVERROR(EINVAL);
        memory.At = base + offset;
        return memory.At;
    }
};

}  // namespace

struct TAudioReader::TDecoder {
    // Where the bytes come from when they are in memory; outlives Format.
    std::unique_ptr<TMemory> Memory;
    std::unique_ptr<AVIOContext, TFreeWith<FreeInput>> Input;
    std::unique_ptr<AVFormatContext, TFreeWith<avformat_close_input>> Format;
    std::unique_ptr<AVCodecContext, TFreeWith<avcodec_free_context>> Codec;
    std::unique_ptr<SwrContext, TFreeWith<swr_free>> Converter;
    std::unique_ptr<AVPacket, TFreeWith<av_packet_free>> Packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, TFreeWith<av_frame_free>> Frame{av_frame_alloc()};
    int Stream = -1;
    int FailuresInARow = 0;
    bool InputEnded = false;
    bool Ended = false;

    // What the converter takes; a decoded frame that differs gets a new one.
    int InRate = 0;
    int InFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout InLayout{};
    // What it gives: fixed by the first frame.
    int OutRate = 0;
    AVChannelLayout OutLayout{};

    // Converted samples, interleaved, not yet read: from Pending[Start] on.
    std::vector<float> Pending;
    size_t Start = 0;

    ~TDecoder() {
        av_channel_layout_uninit(&InLayout);
        av_channel_layout_uninit(&OutLayout);
    }

    // Decodes the next frame into Pending; false at the end of the sound.
    bool DecodeMore(const std::string& path);
    // Notes a packet or frame the decoder could not make sound of.
    void Failed(int code, const std::string& path);
    void Convert(const AVFrame& frame, const std::string& path);
    void Configure(const AVFrame& frame, const std::string& path);
};

bool TAudioReader::TDecoder::DecodeMore(const std::string& path) {
    if (Ended) return false;
    for (;;) {
        const int received = avcodec_receive_frame(Codec.get(), Frame.get());
        if (received == 0) {
            FailuresInARow = 0;
            Convert(*Frame, path);
            av_frame_unref(Frame.get());
            return true;
        }
        if (received == AVERROR_EOF) {
            Ended = true;
            // What a resampling converter still holds.
            if (Converter) {
                const int capacity = swr_get_out_samples(Converter.get(), 0);
                if (capacity > 0) {
                    const size_t channels = static_cast<size_t>(OutLayout.nb_channels), old = Pending.size();
                    Pending.resize(old + static_cast<size_t>(capacity) * channels);
                    uint8_t* out[] = {reinterpret_cast<uint8_t*>(Pending.data() + old)};
                    const int got = swr_convert(Converter.get(), out, capacity, nullptr, 0);
                    Pending.resize(old + static_cast<size_t>(std::max(got, 0)) * channels);
                }
            }
            return Pending.size() > Start;
        }
        // Any other answer is a frame the decoder could not make: skipped, as a player skips it.
        if (received != AVERROR(EAGAIN)) {
            Failed(received, path);
            continue;
        }

        const int read = av_read_frame(Format.get(), Packet.get());
        if (read == AVERROR(EAGAIN)) continue;
        // Damaged data past the last good packet ends the sound, as in a player;
        // a failing disk is an error.
        if (read == AVERROR_EOF || read == AVERROR_INVALIDDATA) {
            if (!InputEnded) avcodec_send_packet(Codec.get(), nullptr);
            InputEnded = true;
            continue;
        }
        if (read < 0) throw TAudioError("cannot read audio from " + path + ": " + ErrorText(read));
        // A packet the decoder refuses is skipped likewise.
        const int sent = Packet->stream_index == Stream ? avcodec_send_packet(Codec.get(), Packet.get()) : 0;
        av_packet_unref(Packet.get());
        if (sent < 0) Failed(sent, path);
    }
}

void TAudioReader::TDecoder::Failed(int code, const std::string& path) {
    if (++FailuresInARow < kMostFailuresInARow) return;
    throw TAudioError("cannot decode the sound of " + path + " with ffmpeg's " + Codec->codec->name + " decoder: " +
                      ErrorText(code));
}

void TAudioReader::TDecoder::Configure(const AVFrame& frame, const std::string& path) {
    av_channel_layout_uninit(&InLayout);
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&InLayout, frame.ch_layout.nb_channels);
    else
        av_channel_layout_copy(&InLayout, &frame.ch_layout);
    InRate = frame.sample_rate;
    InFormat = frame.format;
    if (OutRate == 0) {
        OutRate = frame.sample_rate;
        const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO, stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&OutLayout, InLayout.nb_channels == 1 ? &mono : &stereo);
    }
    // A float output leaves the standard downmix unscaled, as ffmpeg plays it.
    SwrContext* converter = nullptr;
    const int made = swr_alloc_set_opts2(&converter, &OutLayout, AV_SAMPLE_FMT_FLT, OutRate, &InLayout,
                                         static_cast<AVSampleFormat>(InFormat), InRate, 0, nullptr);
    Converter.reset(converter);
    if (made < 0 || swr_init(Converter.get()) < 0) {
        char layout[64] = "";
        av_channel_layout_describe(&InLayout, layout, sizeof layout);
        throw TAudioError("cannot convert the sound of " + path + " (" + layout + ", " + std::to_string(InRate) +
                          " Hz) to " + (OutLayout.nb_channels == 1 ? "mono" : "stereo"));
    }
}

void TAudioReader::TDecoder::Convert(const AVFrame& frame, const std::string& path) {
    if (!Converter || frame.sample_rate != InRate || frame.format != InFormat ||
        (frame.ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_compare(&frame.ch_layout, &InLayout)) ||
        frame.ch_layout.nb_channels != InLayout.nb_channels)
        Configure(frame, path);
    const int capacity = swr_get_out_samples(Converter.get(), frame.nb_samples);
    if (capacity <= 0) return;
    const size_t channels = static_cast<size_t>(OutLayout.nb_channels), old = Pending.size();
    Pending.resize(old + static_cast<size_t>(capacity) * channels);
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(Pending.data() + old)};
    const int got = swr_convert(Converter.get(), out, capacity, const_cast<const uint8_t**>(frame.extended_data),
                                frame.nb_samples);
    if (got < 0) throw TAudioError("cannot convert the sound of " + path + ": " + ErrorText(got));
    Pending.resize(old + static_cast<size_t>(got) * channels);
}

TAudioReader::TAudioReader(const std::string& path) : FPath(path), FDecoder(std::make_unique<TDecoder>()) {
    Open(nullptr);
}

TAudioReader::TAudioReader(std::span<const uint8_t> bytes, const std::string& name)
    : FPath(name), FDecoder(std::make_unique<TDecoder>()) {
    TDecoder& d = *FDecoder;
    const TAudioError outOfMemory("cannot read audio from " + name + ": out of memory");
    d.Memory = std::make_unique<TMemory>(TMemory{bytes});
    auto* buffer = static_cast<uint8_t*>(av_malloc(kInputBuffer));
    if (!buffer) throw outOfMemory;
    d.Input.reset(avio_alloc_context(buffer, kInputBuffer, 0, d.Memory.get(), TMemory::Read, nullptr, TMemory::Seek));
    if (!d.Input) {
        av_free(buffer);
        throw outOfMemory;
    }
    AVFormatContext* format = avformat_alloc_context();
    if (!format) throw outOfMemory;
    format->pb = d.Input.get();
    Open(format);
}

void TAudioReader::Open(AVFormatContext* format) {
    SilenceLibraries();
    TDecoder& d = *FDecoder;
    const std::string& path = FPath;
    if (!d.Packet || !d.Frame) {
        avformat_free_context(format);
        throw TAudioError("cannot read audio from " + path + ": out of memory");
    }

    // Frees the format context it is given when it fails.
    if (const int opened = avformat_open_input(&format, path.c_str(), nullptr, nullptr); opened < 0) {
        if (opened == AVERROR_INVALIDDATA)
            throw TAudioError("cannot read audio from " + path + ": none of the formats that ffmpeg's libavformat " +
                              Version(avformat_version()) + " reads recognises it");
        throw TAudioError("cannot read audio from " + path + ": " + ErrorText(opened));
    }
    d.Format.reset(format);
    if (const int found = avformat_find_stream_info(format, nullptr); found < 0)
        throw TAudioError("cannot read audio from " + path + ": " + ErrorText(found));

    d.Stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (d.Stream < 0) throw TAudioError(path + " holds no sound");
    const AVCodecParameters& parameters = *format->streams[d.Stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec)
        throw TAudioError("cannot decode the sound of " + path + ": ffmpeg's libavcodec " +
                          Version(avcodec_version()) + " has no decoder for " +
                          avcodec_get_name(parameters.codec_id));
    d.Codec.reset(avcodec_alloc_context3(codec));
    if (!d.Codec || avcodec_parameters_to_context(d.Codec.get(), &parameters) < 0 ||
        avcodec_open2(d.Codec.get(), codec, nullptr) < 0)
        throw TAudioError("cannot decode the sound of " + path + " with ffmpeg's " + codec->name + " decoder");

    // The first sound decoded settles the rate and the channels.
    while (d.Pending.empty() && d.DecodeMore(path)) {
    }
    if (d.Pending.empty()) throw TAudioError(path + " holds no sound");
    FSampleRate = d.OutRate;
    FChannels = d.OutLayout.nb_channels;
    FSourceChannels = d.InLayout.nb_channels;

    const AVStream& stream = *format->streams[d.Stream];
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
        FStatedLength = av_rescale_q(stream.duration, stream.time_base, AVRational{1, FSampleRate});
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        FStatedLength = av_rescale(format->duration, FSampleRate, AV_TIME_BASE);
}

TAudioReader::~TAudioReader() = default;

bool TAudioReader::AtEnd() {
    TDecoder& d = *FDecoder;
    while (d.Start == d.Pending.size()) {
        d.Pending.clear();
        d.Start = 0;
        if (!d.DecodeMore(FPath)) return true;
    }
    return false;
}

size_t TAudioReader::Read(size_t frames, std::vector<float>& interleaved) {
    TDecoder& d = *FDecoder;
    const size_t channels = static_cast<size_t>(FChannels), wanted = frames * channels;
    interleaved.clear();
    while (interleaved.size() < wanted && !AtEnd()) {
        const size_t take = std::min(wanted - interleaved.size(), d.Pending.size() - d.Start);
        interleaved.insert(interleaved.end(), d.Pending.begin() + static_cast<ptrdiff_t>(d.Start),
                           d.Pending.begin() + static_cast<ptrdiff_t>(d.Start + take));
        d.Start += take;
    }
    return interleaved.size() / channels;
}

int64_t TAudioReader::MeasureLength(const std::string& path) {
    TAudioReader reader(path);
    std::vector<float> samples;
    int64_t length = 0;
    while (const size_t got = reader.Read(kMeasureChunk, samples)) length += static_cast<int64_t>(got);
    return length;
}

}  // namespace bvm::host
