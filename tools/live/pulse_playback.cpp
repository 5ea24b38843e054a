#include "tools/live/playback.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace bvm::live {
namespace {

// What the server holds ahead of what is heard: enough to ride out a busy
// moment; how long it is does not matter to the meter, which takes each
// sample when it is heard.
constexpr pa_usec_t kBufferUsec = 150'000;
constexpr double kMicroseconds = 1e6;

struct TPlayback {
    host::TAudioReader& Reader;
    host::TSoundHandOver& HandOver;
    int32_t Rate;
    size_t FrameBytes;
    std::vector<float> Samples;
    bool InputEnded = false;
    std::string Failure;

    // Which sample is heard when, as the server last told: the samples it
    // has read from the stream, less those still in the output's own buffer.
    void TellHeard(pa_stream* stream) {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        if (!timing || timing->read_index_corrupt) return;
        const auto age = std::chrono::microseconds(pa_timeval_age(&timing->timestamp));
        const int64_t read = timing->read_index / static_cast<int64_t>(FrameBytes);
        const auto inOutput = static_cast<int64_t>(static_cast<double>(timing->sink_usec) * Rate / kMicroseconds);
        HandOver.Heard(host::TSoundHandOver::TClock::now() - age, std::max<int64_t>(read - inOutput, 0),
                       timing->playing != 0);
    }

    static void OnWritable(pa_stream* stream, size_t bytes, void* self) {
        TPlayback& playback = *static_cast<TPlayback*>(self);
        if (playback.InputEnded) return;
        size_t got = 0;
        try {
            got = playback.Reader.Read(bytes / playback.FrameBytes, playback.Samples);
        } catch (const std::exception& e) {
            playback.Failure = e.what();
        }
        if (got > 0) {
            pa_stream_write(stream, playback.Samples.data(), got * playback.FrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            playback.HandOver.Push(playback.Samples.data(), got);
        }
        playback.InputEnded = got == 0 || !playback.Failure.empty();
        // Fresh timing with every write, so that the frames need not guess
        // for long how far the server has played.
        TOperation(pa_stream_update_timing_info(stream, nullptr, nullptr));
    }

    static void OnTiming(pa_stream* stream, void* self) { static_cast<TPlayback*>(self)->TellHeard(stream); }
};

void Play(const TPulseConnection& connection, host::TAudioReader& reader, const std::string& name,
          host::TSoundHandOver& handOver) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(reader.SampleRate()),
                              static_cast<uint8_t>(reader.Channels())};
    const TStream stream = connection.NewStream(name, format, nullptr);
    TPlayback playback{reader, handOver, reader.SampleRate(), pa_frame_size(&format), {}, false, {}};
    handOver.Restart(reader.SampleRate());
    pa_stream_set_write_callback(stream.get(), TPlayback::OnWritable, &playback);
    pa_stream_set_latency_update_callback(stream.get(), TPlayback::OnTiming, &playback);

    pa_buffer_attr buffer;
    buffer.maxlength = buffer.prebuf = buffer.fragsize = static_cast<uint32_t>(-1);
    buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferUsec, &format));
    buffer.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &format));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream.get(), nullptr, &buffer, flags, nullptr, nullptr) < 0)
        throw TPulseError("cannot play " + name + ": " + connection.LastError());
    connection.RunUntil([&] { return pa_stream_get_state(stream.get()) == PA_STREAM_READY; }, stream.get());
    handOver.SetNote("playing " + name, false);
    connection.RunUntil([&] { return playback.InputEnded; }, stream.get());
    if (playback.Failure.empty())
        connection.Wait(TOperation(pa_stream_drain(stream.get(), nullptr, nullptr)), stream.get());
    handOver.End(playback.Failure);
}

}  // namespace

TSoundThread::TSession PlaybackSession(host::TAudioReader& reader, const std::string& name, host::TSoundHandOver& handOver) {
    return [&reader, name, &handOver](const TPulseConnection& connection) {
        Play(connection, reader, name, handOver);
    };
}

}  // namespace bvm::live
