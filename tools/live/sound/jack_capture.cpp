#include "tools/live/sound/jack_capture.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace bvm::live {
namespace {

using TClock = host::TSoundHandOver::TClock;

constexpr char kLeftPort[] = "left";
constexpr char kRightPort[] = "right";
// Cycles waiting for the sound thread, in seconds of sound at most: the
// thread takes them every fragment, so that only a stalled thread loses any.
constexpr size_t kQueueSeconds = 1;
constexpr double kMicroseconds = 1e6;
// A client the server reports late (an xrun) and that has run no cycle for
// this long is stuck: seen when jackd restarts under load, its process
// thread never woken again. A new client is run instead.
constexpr auto kStuckTime = std::chrono::seconds(2);

struct TJackFree {
    void operator()(jack_client_t* client) const { jack_client_close(client); }
    void operator()(const char** names) const { jack_free(static_cast<void*>(names)); }
};
using TPortNames = std::unique_ptr<const char*, TJackFree>;

std::vector<std::string> Names(TPortNames names) {
    std::vector<std::string> list;
    for (const char** name = names.get(); name && *name; ++name) list.emplace_back(*name);
    return list;
}

// A client of the server, which it never starts. Raises TSoundTrouble.
std::unique_ptr<jack_client_t, TJackFree> OpenClient() {
    // libjack's own messages would interleave with the program's notes;
    // what matters reaches the user through them.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    jack_status_t status{};
    std::unique_ptr<jack_client_t, TJackFree> client(jack_client_open(kJackClientName, JackNoStartServer, &status));
    if (!client)
        throw TSoundTrouble((status & JackServerFailed) != 0
                                ? std::string("no JACK server")
                                : "the JACK server did not take the meter (status " + std::to_string(status) + ")");
    return client;
}

// What `jack` meters: the first two physical playback ports, or the one
// there is.
std::vector<std::string> Speakers(jack_client_t* client) {
    std::vector<std::string> speakers = Names(
        TPortNames(jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)));
    if (std::cmp_greater(speakers.size(), kSourceChannels)) speakers.resize(kSourceChannels);
    return speakers;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// What JACK's process thread hands the sound thread, without a lock, as
// the process thread must never wait: for each cycle its first frame's time
// on JACK's clock, its rate and its samples, the left channel's, then the
// right's.
// One thread puts, one thread gets; each moves its own count of the bytes it
// has passed, and reads the other's.
class TCycleQueue {
public:
    struct TCycle {
        jack_time_t Start;
        jack_nframes_t Frames;
        jack_nframes_t Rate;
    };

    explicit TCycleQueue(size_t bytes) : FBytes(std::bit_ceil(bytes)) {}

    // From the process thread; a cycle without room is dropped.
    void Put(const TCycle& cycle, const float* left, const float* right) {
        const size_t channel = cycle.Frames * sizeof(float), written = FWritten.load(std::memory_order_relaxed);
        if (FBytes.size() - (written - FRead.load(std::memory_order_acquire)) < sizeof cycle + 2 * channel) return;
        Copy(written, &cycle, sizeof cycle);
        Copy(written + sizeof cycle, left, channel);
        Copy(written + sizeof cycle + channel, right, channel);
        FWritten.store(written + sizeof cycle + 2 * channel, std::memory_order_release);
    }

    // The next cycle, its samples interleaved; false when there is none.
    bool Get(TCycle& cycle, std::vector<float>& interleaved) {
        const size_t read = FRead.load(std::memory_order_relaxed);
        if (FWritten.load(std::memory_order_acquire) == read) return false;
        Take(read, &cycle, sizeof cycle);
        FChannels.resize(cycle.Frames * kSourceChannels);
        Take(read + sizeof cycle, FChannels.data(), FChannels.size() * sizeof(float));
        FRead.store(read + sizeof cycle + FChannels.size() * sizeof(float), std::memory_order_release);
        interleaved.resize(FChannels.size());
        for (size_t i = 0; i < cycle.Frames; ++i) {
            interleaved[2 * i] = FChannels[i];
            interleaved[2 * i + 1] = FChannels[cycle.Frames + i];
        }
        return true;
    }

private:
    // The ring's bytes from `at` on, around its end.
    void Copy(size_t at, const void* data, size_t bytes) {
        const size_t offset = at & (FBytes.size() - 1), first = std::min(bytes, FBytes.size() - offset);
        std::memcpy(FBytes.data() + offset, data, first);
        std::memcpy(FBytes.data(), static_cast<const uint8_t*>(data) + first, bytes - first);
    }
    void Take(size_t at, void* data, size_t bytes) const {
        const size_t offset = at & (FBytes.size() - 1), first = std::min(bytes, FBytes.size() - offset);
        std::memcpy(data, FBytes.data() + offset, first);
        std::memcpy(static_cast<uint8_t*>(data) + first, FBytes.data(), bytes - first);
    }

    std::vector<uint8_t> FBytes;  // a power of two of them
    std::atomic<size_t> FWritten{0};
    std::atomic<size_t> FRead{0};
    std::vector<float> FChannels;
};

// What the client's callbacks tell the sound thread: the sound, and flags.
struct TShared {
    explicit TShared(size_t queueBytes) : Queue(queueBytes) {}

    TCycleQueue Queue;
    jack_client_t* Client = nullptr;
    jack_port_t* Ports[2] = {};
    // The server's rate, which PipeWire's JACK service changes as its graph does.
    std::atomic<jack_nframes_t> Rate{0};
    std::atomic<bool> GraphChanged{true};  // ports or connections came or went, latencies changed
    std::atomic<bool> ServerGone{false};
    std::atomic<bool> LateSinceCycle{false};  // the server reported an xrun since the last cycle taken

    static int OnProcess(jack_nframes_t frames, void* self) {
        TShared& shared = *static_cast<TShared*>(self);
        jack_nframes_t first = 0;
        jack_time_t start = 0, next = 0;
        float period = 0;
        if (jack_get_cycle_times(shared.Client, &first, &start, &next, &period) != 0) start = jack_get_time();
        shared.Queue.Put({start, frames, shared.Rate.load(std::memory_order_relaxed)},
                         static_cast<const float*>(jack_port_get_buffer(shared.Ports[0], frames)),
                         static_cast<const float*>(jack_port_get_buffer(shared.Ports[1], frames)));
        return 0;
    }
    static int OnRate(jack_nframes_t rate, void* self) {
        if (rate > 0) static_cast<TShared*>(self)->Rate = rate;
        return 0;
    }
    static void OnShutdown(jack_status_t, const char*, void* self) { static_cast<TShared*>(self)->ServerGone = true; }
    static int OnXRun(void* self) {
        static_cast<TShared*>(self)->LateSinceCycle = true;
        return 0;
    }
    static void OnPort(jack_port_id_t, int, void* self) { static_cast<TShared*>(self)->GraphChanged = true; }
    static void OnConnect(jack_port_id_t, jack_port_id_t, int, void* self) {
        static_cast<TShared*>(self)->GraphChanged = true;
    }
    static void OnLatency(jack_latency_callback_mode_t, void* self) {
        static_cast<TShared*>(self)->GraphChanged = true;
    }
};

class TJackCapture final : public TSoundSource {
public:
    explicit TJackCapture(std::vector<std::string> ports) : FNamed(std::move(ports)) {}

    void Run(TSoundReport& report, const TSoundStop& stop) override {
        // Declared first and freed last: the client's threads use it until
        // the client is closed.
        std::optional<TShared> shared;
        const std::unique_ptr<jack_client_t, TJackFree> client = OpenClient();
        auto rate = static_cast<int32_t>(jack_get_sample_rate(client.get()));
        TShared& live = shared.emplace(kQueueSeconds * static_cast<size_t>(rate) * kSourceChannels * sizeof(float));
        live.Rate = static_cast<jack_nframes_t>(rate);
        Register(client.get(), live);
        report.HandOver().Restart(rate);
        std::vector<float> samples;
        int64_t position = 0;
        std::chrono::microseconds lead{0};
        TClock::time_point lastCycle = TClock::now();
        for (TCycleQueue::TCycle cycle{}; stop.Sleep(kFragment);) {
            if (live.ServerGone) throw TSoundTrouble("lost the JACK server");
            // Without xruns a server may run no cycles at all (PipeWire's,
            // idle); with them, it runs cycles the meter never got.
            if (live.LateSinceCycle && TClock::now() - lastCycle > kStuckTime)
                throw TSoundTrouble("the JACK server stopped running the meter");
            if (live.GraphChanged.exchange(false)) lead = Follow(client.get(), live, report, rate);
            // JACK's clock read beside the program's, to place each cycle.
            const TClock::time_point jackEpoch = TClock::now() - std::chrono::microseconds(jack_get_time());
            while (live.Queue.Get(cycle, samples)) {
                lastCycle = TClock::now();
                live.LateSinceCycle = false;
                if (std::cmp_not_equal(cycle.Rate, rate)) {
                    // A new stream at the new rate; its cycles are still
                    // heard when JACK's clock says, and latencies in frames
                    // are other times now.
                    rate = static_cast<int32_t>(cycle.Rate);
                    report.HandOver().Restart(rate);
                    position = 0;
                    lead = Lead(client.get(), live, rate);
                }
                report.HandOver().Push(samples.data(), cycle.Frames);
                report.HandOver().Heard(jackEpoch + std::chrono::microseconds(cycle.Start) + lead, position, true);
                position += cycle.Frames;
            }
        }
        throw TSoundStopped();
    }

private:
    static void Register(jack_client_t* client, TShared& shared) {
        shared.Client = client;
        const char* names[] = {kLeftPort, kRightPort};
        for (int i = 0; i < 2; ++i) {
            shared.Ports[i] = jack_port_register(client, names[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            if (!shared.Ports[i]) throw TSoundTrouble("the JACK server refused the meter's ports");
        }
        jack_set_process_callback(client, TShared::OnProcess, &shared);
        jack_set_sample_rate_callback(client, TShared::OnRate, &shared);
        jack_on_info_shutdown(client, TShared::OnShutdown, &shared);
        jack_set_xrun_callback(client, TShared::OnXRun, &shared);
        jack_set_port_registration_callback(client, TShared::OnPort, &shared);
        jack_set_port_connect_callback(client, TShared::OnConnect, &shared);
        jack_set_latency_callback(client, TShared::OnLatency, &shared);
        if (jack_activate(client) != 0) throw TSoundTrouble("the JACK server did not start the meter");
    }

    // Connects the meter's ports to what it is to meter, says what that is,
    // and returns how long after a cycle its sound is heard.
    std::chrono::microseconds Follow(jack_client_t* client, TShared& shared, TSoundReport& report, int32_t rate) {
        std::vector<std::string> sources[2];
        std::string description, name;
        if (FNamed.empty()) {
            const std::vector<std::string> speakers = Speakers(client);
            if (speakers.empty())
                return Silent(client, shared, report, "the JACK server has no playback ports", "waiting for them");
            sources[0] = Feeders(client, jack_port_by_name(client, speakers.front().c_str()));
            sources[1] = Feeders(client, jack_port_by_name(client, speakers.back().c_str()));
            description = "JACK playback";
            name = Joined({speakers.front(), speakers.back()});
        } else {
            for (int i = 0; i < 2; ++i) {
                const std::string& named = i == 0 ? FNamed.front() : FNamed.back();
                jack_port_t* port = jack_port_by_name(client, named.c_str());
                if (!port) return Silent(client, shared, report, "no JACK port named " + named, "waiting for it");
                const char* type = jack_port_type(port);
                if (std::strcmp(type, JACK_DEFAULT_AUDIO_TYPE) != 0)
                    return Silent(client, shared, report, "the JACK port " + named + " carries " + type + ", not sound",
                                  "waiting for a port of sound by that name");
                sources[i] = Feeders(client, port);
            }
            description = Joined(FNamed);
            name = "JACK";
        }
        for (int i = 0; i < 2; ++i)
            if (const std::optional<std::string> refused = Connect(client, shared.Ports[i], sources[i]))
                return Silent(client, shared, report, "the JACK server did not connect the meter to " + *refused,
                              "trying again when its ports change");
        report.Metering(description, name);
        return Lead(client, shared, rate);
    }

    // What sounds at `port`: an output port's own sound; at an input port,
    // such as a speaker's, whatever feeds it.
    static std::vector<std::string> Feeders(jack_client_t* client, jack_port_t* port) {
        if (!port) return {};
        if ((jack_port_flags(port) & JackPortIsOutput) != 0) return {jack_port_name(port)};
        return Names(TPortNames(jack_port_get_all_connections(client, port)));
    }

    static std::chrono::microseconds Silent(jack_client_t* client, TShared& shared, TSoundReport& report,
                                            const std::string& trouble, const std::string& next) {
        for (jack_port_t* port : shared.Ports) Connect(client, port, {});
        report.Trouble(trouble, next);
        return {};
    }

    // Leaves `port` connected to `sources` and nothing else; the source the
    // server would not connect, if any. One gone meanwhile is no refusal:
    // its going is followed anyway.
    static std::optional<std::string> Connect(jack_client_t* client, jack_port_t* port,
                                              const std::vector<std::string>& sources) {
        const char* own = jack_port_name(port);
        const std::vector<std::string> connected = Names(TPortNames(jack_port_get_all_connections(client, port)));
        for (const std::string& source : connected)
            if (std::ranges::find(sources, source) == sources.end()) jack_disconnect(client, source.c_str(), own);
        for (const std::string& source : sources)
            if (std::ranges::find(connected, source) == connected.end()) {
                const int result = jack_connect(client, source.c_str(), own);
                if (result != 0 && result != EEXIST && jack_port_by_name(client, source.c_str())) return source;
            }
        return std::nullopt;
    }

    // The sound reaches the speakers as late as the ports it comes from
    // say, and came from a microphone as long ago as the meter's ports say.
    static std::chrono::microseconds Lead(jack_client_t* client, const TShared& shared, int32_t rate) {
        jack_nframes_t playback = 0, capture = 0;
        for (jack_port_t* port : shared.Ports) {
            jack_latency_range_t range{};
            for (const std::string& source : Names(TPortNames(jack_port_get_all_connections(client, port))))
                if (jack_port_t* feeder = jack_port_by_name(client, source.c_str())) {
                    jack_port_get_latency_range(feeder, JackPlaybackLatency, &range);
                    playback = std::max(playback, range.max);
                }
            jack_port_get_latency_range(port, JackCaptureLatency, &range);
            capture = std::max(capture, range.max);
        }
        const double frames = static_cast<double>(playback) - static_cast<double>(capture);
        return std::chrono::microseconds(static_cast<int64_t>(frames * kMicroseconds / rate));
    }

    std::vector<std::string> FNamed;
};

}  // namespace

std::vector<TListedSource> ListJackPorts() {
    const std::unique_ptr<jack_client_t, TJackFree> client = OpenClient();
    const std::vector<std::string> speakers = Speakers(client.get());
    std::vector<TListedSource> ports;
    for (const std::string& name :
         Names(TPortNames(jack_get_ports(client.get(), nullptr, JACK_DEFAULT_AUDIO_TYPE, 0)))) {
        jack_port_t* port = jack_port_by_name(client.get(), name.c_str());
        if (!port) continue;  // gone meanwhile
        const int flags = jack_port_flags(port);
        const bool output = (flags & JackPortIsOutput) != 0;
        const std::string owner = name.substr(0, name.find(':'));
        std::string description = (flags & JackPortIsPhysical) != 0
                                      ? (output ? "a sound card's input" : "a sound card's output")
                                  : output ? "what " + owner + " plays"
                                           : "what goes to " + owner;
        ports.push_back(
            {name, std::move(description), std::ranges::find(speakers, name) != speakers.end() ? "[speakers]" : ""});
    }
    return ports;
}

std::unique_ptr<TSoundSource> JackCapture(const std::vector<std::string>& ports) {
    return std::make_unique<TJackCapture>(ports);
}

}  // namespace bvm::live
