#include "tools/live/sound/pulse_capture.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "tools/live/sound/pulse.h"

namespace bvm::live {
namespace {

constexpr int64_t kMicroseconds = 1'000'000;

// What is metered: a source of the server, as the user knows it.
struct TMetered {
    std::string Source;
    std::string Description;
    uint32_t Rate;
    bool Monitor;  // hears an output
    friend bool operator==(const TMetered&, const TMetered&) = default;
};

// The samples of one record stream, handed over with when they are heard.
struct TRecord {
    host::TSoundHandOver& HandOver;
    uint32_t Rate;
    int64_t Position = 0;  // samples per channel handed over
    // How long after the server queues a sample it is heard: for a monitor
    // the output's latency, less what the sound spent reaching the queue.
    std::chrono::microseconds Lead{0};
    std::vector<float> Hole;

    void Read(pa_stream* stream) {
        const void* data = nullptr;
        size_t bytes = 0;
        int64_t burst = 0;
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            const size_t frames = bytes / (sizeof(float) * kSourceChannels);
            // A hole in the record is silence, so that positions keep their times.
            if (!data) Hole.assign(frames * kSourceChannels, 0.0f);
            HandOver.Push(data ? static_cast<const float*>(data) : Hole.data(), frames);
            burst += static_cast<int64_t>(frames);
            pa_stream_drop(stream);
        }
        Position += burst;
        // The burst's last sample is heard no sooner than the burst lasts
        // from now, so that frames between two bursts still have sound:
        // an input's sound, or a monitor's where the server tells no
        // output's latency (PipeWire), was heard before it came.
        const auto lasts = std::chrono::microseconds(burst * kMicroseconds / Rate);
        HandOver.Heard(host::TSoundHandOver::TClock::now() + std::max(Lead, lasts), Position, true);
    }

    void TakeTiming(pa_stream* stream) {
        const pa_timing_info* timing = pa_stream_get_timing_info(stream);
        if (timing)
            Lead = std::chrono::microseconds(static_cast<int64_t>(timing->sink_usec) -
                                             static_cast<int64_t>(timing->source_usec) -
                                             static_cast<int64_t>(timing->transport_usec));
    }

    static void OnReadable(pa_stream* stream, size_t, void* self) {
        Guarded([&] { static_cast<TRecord*>(self)->Read(stream); });
    }

    static void OnTiming(pa_stream* stream, void* self) {
        Guarded([&] { static_cast<TRecord*>(self)->TakeTiming(stream); });
    }
};

class TPulseCapture final : public TSoundSource {
public:
    explicit TPulseCapture(TPulseChoice choice) : FChoice(std::move(choice)) {}

    void Run(TSoundReport& report, const TSoundStop& stop) override {
        TPulseConnection connection(stop);
        bool changed = false;
        connection.WatchDevices([&] { changed = true; });
        for (;;) {
            changed = false;
            const std::optional<TMetered> metered = Resolve(connection);
            if (!metered) {
                report.Trouble(Missing(), "waiting for it");
                connection.RunUntil([&] { return changed; });
                continue;
            }
            Capture(connection, *metered, report, changed);
        }
    }

private:
    std::optional<TMetered> Resolve(const TPulseConnection& connection) const {
        const auto [output, input] = connection.Defaults();
        switch (FChoice.Target) {
            case TPulseTarget::DefaultOutput:
                return Monitored(connection.Output(output));
            case TPulseTarget::DefaultInput:
                return Metered(connection.Source(input));
            case TPulseTarget::Named:
                return Named(connection);
        }
        return std::nullopt;
    }

    // A source by its name, or an output by its name, metered by its
    // monitor; else either by its description, as the window's title and
    // the desktop's settings show it ("Speakers"). A sound card's output and
    // input often share one: the output's is taken, as the title shows it
    // for what the meter hears by default.
    std::optional<TMetered> Named(const TPulseConnection& connection) const {
        if (auto metered = Metered(connection.Source(FChoice.Name))) return metered;
        if (auto metered = Monitored(connection.Output(FChoice.Name))) return metered;
        const auto described = [&](const TPulseDevice& device) { return device.Description == FChoice.Name; };
        const std::vector<TPulseDevice> outputs = connection.Outputs();
        if (const auto output = std::ranges::find_if(outputs, described); output != outputs.end())
            return Monitored(*output);
        const std::vector<TPulseDevice> sources = connection.Sources();
        if (const auto source = std::ranges::find_if(sources, described); source != sources.end())
            return Metered(*source);
        return std::nullopt;
    }

    static bool Ready(pa_stream* stream) { return pa_stream_get_state(stream) == PA_STREAM_READY; }

    static std::optional<TMetered> Metered(const std::optional<TPulseDevice>& source) {
        if (!source) return std::nullopt;
        return TMetered{source->Name, source->Description, source->Rate, !source->MonitorOf.empty()};
    }

    // What an output plays, named as the output: its monitor runs at its rate.
    static std::optional<TMetered> Monitored(const std::optional<TPulseDevice>& output) {
        if (!output || output->Monitor.empty()) return std::nullopt;
        return TMetered{output->Monitor, output->Description, output->Rate, true};
    }

    std::string Missing() const {
        switch (FChoice.Target) {
            case TPulseTarget::DefaultOutput:
                return "the sound server has no output";
            case TPulseTarget::DefaultInput:
                return "the sound server has no input";
            case TPulseTarget::Named:
                break;
        }
        return "no sound source or output named " + FChoice.Name + " (see --list-sources)";
    }

    // Captures `metered` until its stream ends (the device has gone) or
    // another device is to be metered.
    void Capture(const TPulseConnection& connection, const TMetered& metered, TSoundReport& report,
                 bool& changed) const {
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, metered.Rate, kSourceChannels};
        pa_channel_map stereo;
        pa_channel_map_init_stereo(&stereo);
        const TStream stream = connection.NewStream("Meter", format, &stereo);
        TRecord record{report.HandOver(), metered.Rate, 0, {}, {}};
        pa_stream_set_read_callback(stream.get(), TRecord::OnReadable, &record);
        pa_stream_set_latency_update_callback(stream.get(), TRecord::OnTiming, &record);

        pa_buffer_attr buffer;
        buffer.maxlength = buffer.tlength = buffer.prebuf = buffer.minreq = static_cast<uint32_t>(-1);
        buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentUsec, &format));
        // Pinned: the server may not move the stream to another device, it
        // ends it when the device goes, and the program chooses anew.
        // PulseAudio hands a monitor's sound on only once its output can no
        // longer take it back, up to the output's latency after it is heard:
        // the fragment's latency is asked of the output while it plays, so
        // that the sound comes in time. An output with nothing to play still
        // suspends; an input is kept running, as it is what the user meters.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                    PA_STREAM_AUTO_TIMING_UPDATE);
        if (metered.Monitor) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
        report.HandOver().Restart(static_cast<int32_t>(metered.Rate));
        if (pa_stream_connect_record(stream.get(), metered.Source.c_str(), &buffer, flags) < 0)
            throw TSoundTrouble("cannot capture " + metered.Source + ": " + connection.LastError());
        const auto ended = [&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream.get())); };
        // A change may come before the stream is ready (PipeWire's session
        // manager changes the default output, or links the stream, in its
        // own time), and the stream may then never be: each change is
        // looked at as it comes, ready or not.
        bool ready = false;
        while (!ended()) {
            connection.RunUntil([&] { return changed || ended() || (!ready && Ready(stream.get())); });
            if (!ready && Ready(stream.get())) {
                ready = true;
                report.Metering(metered.Description, metered.Source);
            }
            if (std::exchange(changed, false) && Resolve(connection) != metered) return;
        }
        // A stream ended while its device stays is no reason to choose anew.
        if (Resolve(connection) == metered)
            throw TSoundTrouble("the sound server ended the stream (" + connection.LastError() + ")");
    }

    TPulseChoice FChoice;
};

}  // namespace

std::unique_ptr<TSoundSource> PulseCapture(const TPulseChoice& choice) {
    return std::make_unique<TPulseCapture>(choice);
}

}  // namespace bvm::live
