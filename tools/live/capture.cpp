/*
 * Records a server source as native-endian float stereo at the source's own rate and hands what it
 * reads to a TSoundHandOver. Capture looks up the rate, opens a record stream with small
 * fragments, waits until it is ready, restarts the hand-over and notes the device, then runs the
 * connection's loop. TCapture, on Capture's stack, is the read callback's state: it pushes samples
 * and counts the position.
 */
#include "tools/live/capture.h"

namespace bvm::live {
namespace {

struct TCapture {
    host::TSoundHandOver& HandOver;
    int64_t Position = 0;  // samples per channel handed over

    static void OnReadable(pa_stream* stream, size_t, void* self) {
        TCapture& capture = *static_cast<TCapture*>(self);
        const void* data = nullptr;
        size_t bytes = 0;
        // Drains every fragment readable now; each peek is followed by a drop, holes included, or
        // the same fragment would come back.
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            // No data with a size is a hole in the record: nothing to meter.
            if (data) {
                // Bytes over 8 per stereo float frame: 4096 bytes give 512 frames.
                const size_t frames = bytes / (sizeof(float) * kCaptureChannels);
                capture.HandOver.Push(static_cast<const float*>(data), frames);
                capture.Position += static_cast<int64_t>(frames);
            }
            pa_stream_drop(stream);
        }
        // Reported as not running, at the current time with the count so far: every captured
        // sample counts as heard by now, and none runs on in real time.
        capture.HandOver.Heard(host::TSoundHandOver::TClock::now(), capture.Position, false);
    }
};

// The source's own rate, so that the server need not resample; 0 if the
// source does not exist.
uint32_t SourceRate(const TPulseConnection& connection, const std::string& source) {
    uint32_t rate = 0;
    const auto take = [](pa_context*, const pa_source_info* info, int last, void* rate) {
        // The callback runs once more with last set and no info; only a real entry writes the
        // rate, so a missing source leaves 0.
        if (!last && info) *static_cast<uint32_t*>(rate) = info->sample_spec.rate;
    };
    connection.Wait(TOperation(pa_context_get_source_info_by_name(connection.Context(), source.c_str(), take, &rate)));
    return rate;
}

void Capture(const TPulseConnection& connection, const std::string& source, host::TSoundHandOver& handOver) {
    const uint32_t rate = SourceRate(connection, source);
    if (rate == 0) throw TPulseError("no sound source named " + source + " (see --list-sources)");
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, kCaptureChannels};
    pa_channel_map stereo;
    pa_channel_map_init_stereo(&stereo);
    const TStream stream = connection.NewStream("Meter", format, &stereo);
    TCapture capture{handOver};
    pa_stream_set_read_callback(stream.get(), TCapture::OnReadable, &capture);

    pa_buffer_attr buffer;
    // -1 leaves these to the server; only fragsize is set, so each read delivers about
    // kFragmentUsec of sound.
    buffer.maxlength = buffer.tlength = buffer.prebuf = buffer.minreq = static_cast<uint32_t>(-1);
    buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &format));
    // A source named by the user is that source or none; the defaults may
    // move with the user's choice.
    const bool named = source != kDefaultMonitor && source != kDefaultInput;
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (named ? PA_STREAM_DONT_MOVE : 0));
    if (pa_stream_connect_record(stream.get(), source.c_str(), &buffer, flags) < 0)
        throw TPulseError("cannot capture " + source + ": " + connection.LastError());
    connection.RunUntil([&] { return pa_stream_get_state(stream.get()) == PA_STREAM_READY; }, stream.get());
    handOver.Restart(static_cast<int32_t>(rate));
    const char* name = pa_stream_get_device_name(stream.get());
    handOver.SetNote(std::string("metering ") + (name ? name : source.c_str()), false);
    connection.RunUntil([] { return false; }, stream.get());
}

}  // namespace

TSoundThread::TSession CaptureSession(const std::string& source, host::TSoundHandOver& handOver) {
    return [source, &handOver](const TPulseConnection& connection) { Capture(connection, source, handOver); };
}

}  // namespace bvm::live
