/*
 * Plays a sound file through a PulseAudio-protocol stream on the server's default output, handing
 * the file's own samples to the meter with the time the server reports them heard. Run builds a
 * float stream at the file's rate, or at the server's default rate with a resampler when that spec
 * is not valid, and connects it for playback. libpulse's write callback then pulls samples from
 * the reader in Fill, and its timing callback maps the server's read position back to file samples
 * in TellHeard. TPlayback is the state both callbacks share, and play ends once the reader gives
 * nothing or fails.
 */
#include "tools/live/sound/pulse_playback.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "tools/live/sound/pulse.h"
#include "tools/live/sound/resampler.h"

namespace bvm::live {
namespace {

// What the server holds ahead of what is heard: enough to ride out a busy
// moment; how long it is does not matter to the meter, which takes each
// sample when it is heard.
constexpr pa_usec_t kBufferUsec = 150'000;
constexpr double kMicroseconds = 1e6;

// Positions are kept in file frames: stream frames are scaled by Rate / PlayedRate wherever they
// cross over.
struct TPlayback {
    host::TAudioReader& Reader;
    host::TSoundHandOver& HandOver;
    int32_t Rate;        // of the file
    int32_t PlayedRate;  // of the stream
    size_t FrameBytes;   // of the stream
    std::optional<TResampler> Resampler;
    std::vector<float> Samples;
    bool InputEnded = false;
    std::string Failure;

    // Which sample is heard when, as the server last told: the samples it
    // has read from the stream, less those still in the output's own buffer.
    void TellHeard(pa_stream* stream) {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        if (!timing || timing->read_index_corrupt) return;
        // The timing snapshot is older than now by its age, so the heard time is dated back by it.
        const auto age = std::chrono::microseconds(pa_timeval_age(&timing->timestamp));
        const int64_t read = timing->read_index / static_cast<int64_t>(FrameBytes);
        // Example: a read_index of 96000 bytes at 8-byte frames is 12000 frames; a sink_usec of
        // 50000 at 48000 Hz is 2400 frames still in the output, so 9600 have played, which is 8820
        // frames of a 44100 Hz file.
        const auto inOutput = static_cast<int64_t>(static_cast<double>(timing->sink_usec) * PlayedRate / kMicroseconds);
        const int64_t played = std::max<int64_t>(read - inOutput, 0);
        HandOver.Heard(host::TSoundHandOver::TClock::now() - age, played * Rate / PlayedRate, timing->playing != 0);
    }

    void Write(pa_stream* stream, const float* samples, size_t frames) {
        if (frames > 0) pa_stream_write(stream, samples, frames * FrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    }

    void Fill(pa_stream* stream, size_t bytes) {
        if (InputEnded) return;
        // The file's samples for the bytes asked for, at the file's rate.
        const size_t wanted = std::max<size_t>(bytes / FrameBytes * Rate / PlayedRate, 1);
        size_t got = 0;
        try {
            got = Reader.Read(wanted, Samples);
        } catch (const host::TAudioError& e) {
            Failure = e.what();
        }
        // Once set, Fill returns at once, so nothing more is written after the end or a failure.
        InputEnded = got == 0 || !Failure.empty();
        if (Resampler) {
            // With nothing got, a null input makes the resampler give out what it still holds; the
            // float count divided by the frame's floats gives the frames to write.
            const std::vector<float>& played = Resampler->Convert(got > 0 ? Samples.data() : nullptr, got);
            Write(stream, played.data(), played.size() * sizeof(float) / FrameBytes);
        } else {
            Write(stream, Samples.data(), got);
        }
        // The file's own samples are pushed, not the converted ones, matching the file-rate
        // positions TellHeard reports.
        HandOver.Push(Samples.data(), got);
        // Fresh timing with every write, so that the frames need not guess
        // for long how far the server has played.
        TOperation(pa_stream_update_timing_info(stream, nullptr, nullptr));
    }

    static void OnWritable(pa_stream* stream, size_t bytes, void* self) {
        Guarded([&] { static_cast<TPlayback*>(self)->Fill(stream, bytes); });
    }

    static void OnTiming(pa_stream* stream, void* self) {
        Guarded([&] { static_cast<TPlayback*>(self)->TellHeard(stream); });
    }
};

class TPulsePlayback final : public TSoundSource {
public:
    TPulsePlayback(host::TAudioReader& reader, std::string name) : FReader(reader), FName(std::move(name)) {}

    void Run(TSoundReport& report, const TSoundStop& stop) override {
        const TPulseConnection connection(stop);
        const auto channels = static_cast<uint8_t>(FReader.Channels());
        const uint32_t rate = static_cast<uint32_t>(FReader.SampleRate());
        pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, channels};
        if (!pa_sample_spec_valid(&format)) format.rate = connection.DefaultRate();
        const TStream stream = connection.NewStream(FName, format, nullptr);
        TPlayback playback{FReader,
                           report.HandOver(),
                           FReader.SampleRate(),
                           static_cast<int32_t>(format.rate),
                           pa_frame_size(&format),
                           {},
                           {},
                           false,
                           {}};
        // The resampler converts from the file's rate to the stream's rate, which differ only when
        // the default rate was taken.
        if (format.rate != rate) playback.Resampler.emplace(channels, FReader.SampleRate(), format.rate);
        report.HandOver().Restart(FReader.SampleRate());
        pa_stream_set_write_callback(stream.get(), TPlayback::OnWritable, &playback);
        pa_stream_set_latency_update_callback(stream.get(), TPlayback::OnTiming, &playback);

        pa_buffer_attr buffer;
        buffer.maxlength = buffer.prebuf = buffer.fragsize = static_cast<uint32_t>(-1);
        // tlength bounds what the server holds ahead; minreq makes the write callback ask for
        // about a fragment at a time; the rest is left to the server.
        buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferUsec, &format));
        buffer.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &format));
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        // A null device plays on the server's default output.
        if (pa_stream_connect_playback(stream.get(), nullptr, &buffer, flags, nullptr, nullptr) < 0)
            throw TSoundTrouble("cannot play " + FName + ": " + connection.LastError());
        connection.RunUntil([&] { return pa_stream_get_state(stream.get()) == PA_STREAM_READY; }, stream.get());
        report.Playing(FName);
        connection.RunUntil([&] { return playback.InputEnded; }, stream.get());
        // After a read failure there is nothing to drain, and the hand-over ends with the
        // failure's text.
        if (playback.Failure.empty())
            connection.Wait(TOperation(pa_stream_drain(stream.get(), nullptr, nullptr)), stream.get());
        report.HandOver().End(playback.Failure);
    }

private:
    host::TAudioReader& FReader;
    std::string FName;
};

}  // namespace

std::unique_ptr<TSoundSource> PulsePlayback(host::TAudioReader& reader, const std::string& name) {
    // A throwaway connection, with a stop never requested, checks that a server answers now; it
    // closes at the end of the block.
    try {
        const TSoundStop never;
        const TPulseConnection connection(never);
    } catch (const TSoundTrouble& e) {
        throw TSoundFailure(std::string(e.what()) + ": a file is played through PulseAudio or PipeWire");
    }
    return std::make_unique<TPulsePlayback>(reader, name);
}

}  // namespace bvm::live
