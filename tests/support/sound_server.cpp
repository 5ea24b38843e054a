/*
 * Runs a private sound server for tests inside a temporary folder, either PulseAudio or PipeWire
 * with WirePlumber and its PulseAudio service, and drives it with pactl; Environment points every
 * client at that folder. Start returns only once the server's socket exists and, for PipeWire,
 * once the default sink can be set, so the objects further down can connect at once. TOnsets
 * records when loud sound begins: TOnsetWatch fills it from a recording stream, TTimedPlayer from
 * what it plays and when that should be heard, and TSlowSpeaker from a pipe sink it drains at a
 * fixed pace. Each of these three starts its thread last in its constructor and joins it in its
 * destructor before releasing the stream or pipe that thread uses.
 */
#include "tests/support/sound_server.h"

#include <fcntl.h>
#include <pulse/error.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

namespace bvm::test {
namespace {

// Used both for a server to come up and to go away, and for PipeWire to take a forced rate.
constexpr auto kStartTimeout = std::chrono::seconds(10);
// Three daemons and their scripts: far slower to start on a busy machine.
constexpr auto kPipeWireTimeout = std::chrono::seconds(30);
// How long pactl and each helper command may run before it counts as failed.
constexpr auto kCommandTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Running, and not a zombie left for a parent that does not reap it.
bool Alive(pid_t pid) {
    // The stat line reads "pid (name) state ..."; the name may itself hold ')', so the state is
    // found two characters past the last one, and a line with no ')' counts as not alive.
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// A module's argument that describes its device, quoted twice: for the
// module's arguments, and for the device's properties.
std::string Described(const std::string& device, const std::string& description) {
    // For example, Described("sink", "Meter") yields sink_properties='device.description="Meter"'.
    return device + "_properties='device.description=\"" + description + "\"'";
}

}  // namespace

// The server is running once construction returns; Start raises if it does not come up.
TSoundServer::TSoundServer(TKind kind) : FKind(kind) { Start(); }

TSoundServer::~TSoundServer() {
    // Only a pid that Start read from PulseAudio's pid file and Kill has not reset to -1 is
    // signalled.
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    // Waits at most kStartTimeout for it to exit, and returns quietly if it lingers.
    for (auto waited = std::chrono::milliseconds(0); Alive(FPid) && waited < kStartTimeout; waited += kPollInterval)
        std::this_thread::sleep_for(kPollInterval);
}

// For PipeWire the last daemon started is pipewire-pulse, the one PulseAudio clients talk to.
pid_t TSoundServer::Pid() const { return FKind == TKind::PulseAudio ? FPid : FDaemons.back().Pid(); }

TEnvironment TSoundServer::Environment() const {
    const std::string folder = FFolder.Path().string();
    // Every client finds the server through this folder; the two PulseAudio variables are unset so
    // that none is sent to another server.
    return {{"XDG_RUNTIME_DIR", folder},
            {"HOME", folder},
            {"PULSE_SERVER", std::nullopt},
            {"PULSE_RUNTIME_PATH", std::nullopt},
            {"PIPEWIRE_RUNTIME_DIR", folder}};
}

// PipeWire's daemons keep their state and settings in the folder too, and
// find neither a D-Bus nor a display.
TEnvironment TSoundServer::DaemonEnvironment() const {
    TEnvironment environment = Environment();
    // Each XDG folder is named after its variable, inside the temporary folder.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
        environment[name] = (FFolder.Path() / name).string();
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        environment[name] = std::nullopt;
    return environment;
}

// The path both kinds of server serve PulseAudio clients at.
std::string TSoundServer::Address() const { return "unix:" + (FFolder.Path() / "pulse" / "native").string(); }

std::string TSoundServer::Control(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"pactl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    TProcess process(command, Environment(), FFolder.Path());
    const std::optional<int> code = process.Wait(kCommandTimeout);
    // A timeout gives no exit code and so fails here too; arguments must not be empty.
    if (code != 0) throw std::runtime_error("failed: pactl " + arguments.at(0) + ": " + process.Errors());
    return process.Output();
}

std::string TSoundServer::LoadModule(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"load-module"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // pactl prints the new module's index and a newline, which is stripped: "25\n" becomes "25".
    std::string number = Control(command);
    while (!number.empty() && number.back() == '\n') number.pop_back();
    return number;
}

std::string TSoundServer::AddOutput(const std::string& name, const std::string& description) const {
    return LoadModule({"module-null-sink", "sink_name=" + name, Described("sink", description)});
}

std::string TSoundServer::AddMicrophone(const std::string& name, const std::string& description) const {
    if (FKind == TKind::PulseAudio)
        return LoadModule({"module-null-source", "source_name=" + name, "description=\"" + description + "\""});
    return LoadModule(
        {"module-null-sink", "sink_name=" + name, "media.class=Audio/Source/Virtual", Described("sink", description)});
}

void TSoundServer::Start() {
    if (FKind == TKind::PipeWire) return StartPipeWire();
    // A socket left by an earlier server would end the wait below at once.
    const std::filesystem::path socket = FFolder.Path() / "pulse" / "native";
    std::filesystem::remove(socket);
    // With --daemonize=yes the started process exits once the daemon has forked, so Wait returns
    // early; the unix protocol and the null sink kSink are loaded from the start.
    TProcess daemon({"pulseaudio", "--daemonize=yes", "-n", "--exit-idle-time=-1", "--load=module-native-protocol-unix",
                     std::string("--load=module-null-sink sink_name=") + kSink +
                         " sink_properties='device.description=\"" + kSinkDescription + "\"'"},
                    Environment(), FFolder.Path());
    if (daemon.Wait(kCommandTimeout) != 0) throw std::runtime_error("pulseaudio did not start: " + daemon.Errors());
    // Clients can connect only once this socket exists.
    for (auto waited = std::chrono::milliseconds(0); !std::filesystem::exists(socket); waited += kPollInterval) {
        if (waited > kStartTimeout) throw std::runtime_error("the sound server did not come up");
        std::this_thread::sleep_for(kPollInterval);
    }
    // The pid comes from the daemon's own pid file, since the process started above has already
    // exited.
    FPid = std::stoi(ReadText(FFolder.Path() / "pulse" / "pid"));
}

// WirePlumber as Debian ships it leaves when it finds no D-Bus, unless told
// not to reserve devices through it, ask a portal or look for Bluetooth.
void TSoundServer::StartPipeWire() {
    // DaemonEnvironment points XDG_CONFIG_HOME here, so WirePlumber reads these files when it
    // starts.
    const std::filesystem::path settings = FFolder.Path() / "XDG_CONFIG_HOME" / "wireplumber";
    std::filesystem::create_directories(settings / "main.lua.d");
    std::filesystem::create_directories(settings / "bluetooth.lua.d");
    std::ofstream(settings / "main.lua.d" / "51-no-dbus.lua")
        << "alsa_monitor.properties[\"alsa.reserve\"] = false\n"
           "default_access.properties[\"enable-flatpak-portal\"] = false\n";
    std::ofstream(settings / "bluetooth.lua.d" / "51-no-bluez.lua") << "bluez_monitor.enabled = false\n";
    // A start after Kill begins with no daemons.
    FDaemons.clear();
    const auto start = [&](const char* daemon) {
        FDaemons.emplace_back(std::vector<std::string>{daemon}, DaemonEnvironment(), FFolder.Path());
    };
    // Polls done every kPollInterval for up to kPipeWireTimeout; on timeout it raises with the
    // error output of every daemon started so far.
    const auto ready = [&](const std::function<bool()>& done, const std::string& what) {
        for (const auto deadline = std::chrono::steady_clock::now() + kPipeWireTimeout; !done();) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::string errors;
                for (const TProcess& daemon : FDaemons) errors += daemon.Errors();
                throw std::runtime_error(what + " did not come up: " + errors);
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    };
    // WirePlumber and the PulseAudio service leave at once when PipeWire
    // is not listening yet; sockets left by a server killed before say nothing.
    for (const auto& socket : {FFolder.Path() / "pipewire-0", FFolder.Path() / "pulse" / "native"})
        std::filesystem::remove(socket);
    // PipeWire's socket must exist before WirePlumber and pipewire-pulse start.
    start("pipewire");
    ready([&] { return std::filesystem::exists(FFolder.Path() / "pipewire-0"); }, "PipeWire");
    start("wireplumber");
    start("pipewire-pulse");
    // A client that looks before the service has made its folder makes it
    // itself, and the service then fails.
    ready([&] { return std::filesystem::exists(FFolder.Path() / "pulse" / "native"); }, "PipeWire's PulseAudio service");
    // The service answers before WirePlumber, which keeps the defaults, is
    // ready: until then it takes none.
    AddOutput(kSink, kSinkDescription);
    // Setting the default sink is retried until get-default-sink reports kSink, which shows
    // WirePlumber has taken over.
    ready(
        [&] {
            TProcess choice({"pactl", "set-default-sink", kSink}, Environment(), FFolder.Path());
            return choice.Wait(kCommandTimeout) == 0 && Control({"get-default-sink"}) == std::string(kSink) + "\n";
        },
        "WirePlumber");
}

void TSoundServer::Kill() {
    if (FKind == TKind::PipeWire) {
        // Emptying FDaemons disposes of all three processes; Pid must not be called until Start
        // runs again.
        FDaemons.clear();
        return;
    }
    // Unlike the destructor's SIGTERM, SIGKILL cannot be caught, and this raises if the server is
    // still alive after kStartTimeout.
    kill(FPid, SIGKILL);
    for (auto waited = std::chrono::milliseconds(0); Alive(FPid); waited += kPollInterval) {
        if (waited > kStartTimeout) throw std::runtime_error("the sound server does not die");
        std::this_thread::sleep_for(kPollInterval);
    }
    // The destructor then sends no signal.
    FPid = -1;
    // The server's own check of its pid file takes a dead server that its
    // parent has not reaped for a running one.
    std::filesystem::remove(FFolder.Path() / "pulse" / "pid");
}

TProcess TSoundServer::Play(const std::string& file, const std::filesystem::path& folder, const std::string& output,
                            std::chrono::milliseconds latency) const {
    // The latency is how much paplay asks the server to buffer; an empty output plays to the
    // default sink.
    std::vector<std::string> command{"paplay", "--latency-msec=" + std::to_string(latency.count())};
    if (!output.empty()) command.push_back("--device=" + output);
    command.push_back(file);
    // Returned still running; the caller waits on it or ends it.
    return TProcess(command, Environment(), folder);
}

// 1 suspends the sink kSink, 0 resumes it.
void TSoundServer::Suspend(bool suspended) const { Control({"suspend-sink", kSink, suspended ? "1" : "0"}); }

void TSoundServer::ForceRate(int rate) const {
    const std::string value = std::to_string(rate);
    // Sets the graph's forced rate through PipeWire's settings metadata on object 0.
    TProcess setting({"pw-metadata", "-n", "settings", "0", "clock.force-rate", value}, Environment(), FFolder.Path());
    if (setting.Wait(kCommandTimeout) != 0) throw std::runtime_error("failed: pw-metadata: " + setting.Errors());
    // A JACK client not yet active reads the rate of the graph's clock.
    const TEnvironment jack = JackEnvironment();
    // The rate is taken after the command returns, so jack_samplerate is polled until it prints
    // the new one; after kStartTimeout this raises.
    for (auto waited = std::chrono::milliseconds(0); waited < kStartTimeout; waited += kPollInterval) {
        TProcess check({"jack_samplerate"}, jack, FFolder.Path());
        if (check.Wait(kCommandTimeout) == 0 && check.Output() == value + "\n") return;
        std::this_thread::sleep_for(kPollInterval);
    }
    throw std::runtime_error("PipeWire did not take the rate " + value);
}

TEnvironment TSoundServer::JackEnvironment() const {
    // pw-jack sets LD_LIBRARY_PATH to PipeWire's JACK libraries before running its command;
    // printenv prints it, and only its first line is kept.
    TProcess libraries({"pw-jack", "printenv", "LD_LIBRARY_PATH"}, {}, FFolder.Path());
    if (libraries.Wait(kCommandTimeout) != 0) throw std::runtime_error("failed: pw-jack: " + libraries.Errors());
    const std::string output = libraries.Output();
    TEnvironment environment = Environment();
    environment["LD_LIBRARY_PATH"] = output.substr(0, output.find('\n'));
    return environment;
}

// From pactl's JSON, which no language setting translates, where each
// device's state comes before its name.
std::string TSoundServer::State(const std::string& devices, const std::string& name) const {
    // The JSON list of sinks or of sources, as devices names.
    const std::string listed = Control({"--format=json", "list", devices});
    const size_t named = listed.find("\"name\":\"" + name + "\"");
    if (named == std::string::npos) throw std::runtime_error("no device " + name);
    const std::string key = "\"state\":\"";
    // The nearest state key before the name is that device's: for
    // {"state":"SUSPENDED","name":"out"} this yields SUSPENDED.
    const size_t state = listed.rfind(key, named) + key.size();
    return listed.substr(state, listed.find('"', state) - state);
}

}  // namespace bvm::test

namespace bvm::test {
namespace {

// Each read of the recording covers one fragment of this length.
constexpr pa_usec_t kWatchFragmentUsec = 2000;
// A sound after this much quiet is a new one.
constexpr auto kQuietSpell = std::chrono::milliseconds(200);
// Frames in one 2 ms fragment at kRate.
constexpr size_t kWatchChunk = TOnsetWatch::kRate * kWatchFragmentUsec / 1'000'000;

}  // namespace

void TOnsets::Hear(const float* interleaved, size_t frames, TClock::time_point first, int rate) {
    // Hear runs on a worker thread while Get is called from the test's.
    const std::lock_guard lock(FMutex);
    for (size_t i = 0; i < frames; ++i) {
        // Only the first channel of each interleaved pair is checked.
        if (std::abs(interleaved[2 * i]) <= FThreshold) continue;
        // Sample i lies i/rate seconds after first: at 48000 Hz, i = 480 is 10 ms later.
        const TClock::time_point at = first + std::chrono::microseconds(int64_t(i) * 1'000'000 / rate);
        // A loud sample starts an onset if it is the first or follows more than kQuietSpell of
        // quiet; every loud sample moves FLastLoud on.
        if (FOnsets.empty() || at - FLastLoud > kQuietSpell) FOnsets.push_back(at);
        FLastLoud = at;
    }
}

std::vector<TOnsets::TClock::time_point> TOnsets::Get() {
    const std::lock_guard lock(FMutex);
    // A copy, so the caller may read it while more onsets are added.
    return FOnsets;
}

TOnsetWatch::TOnsetWatch(const TSoundServer& server, float threshold) : FOnsets(threshold) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRate, 2};
    pa_buffer_attr buffer;
    // -1 leaves those sizes to the server; only the fragment size is set, to 2 ms of stereo
    // floats.
    buffer.maxlength = buffer.tlength = buffer.prebuf = buffer.minreq = static_cast<uint32_t>(-1);
    buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kWatchFragmentUsec, &format));
    int error = 0;
    FStream = pa_simple_new(server.Address().c_str(), "onset watch", PA_STREAM_RECORD, TSoundServer::kMonitor, "onsets",
                            &format, nullptr, &buffer, &error);
    if (!FStream) throw std::runtime_error(std::string("cannot record the output: ") + pa_strerror(error));
    // Started last, once FStream is valid, since Watch reads from it.
    FThread = std::thread([this] { Watch(); });
}

TOnsetWatch::~TOnsetWatch() {
    // Watch sees FStop once its current read returns; the stream is freed only after the thread
    // has ended.
    FStop = true;
    FThread.join();
    pa_simple_free(FStream);
}

// A sample is played when it reaches the monitor: the time a fragment
// arrives, less what still waited to be read and the samples after it.
void TOnsetWatch::Watch() {
    std::vector<float> samples(kWatchChunk * 2);
    while (!FStop) {
        // A failed read ends the thread; the destructor still joins it.
        if (pa_simple_read(FStream, samples.data(), samples.size() * sizeof(float), nullptr) < 0) return;
        const TClock::time_point arrived = TClock::now();
        // For example, with 3 ms still waiting and a 2 ms fragment, the fragment's first sample
        // was played 5 ms before it arrived.
        const auto waiting = std::chrono::microseconds(pa_simple_get_latency(FStream, nullptr));
        FOnsets.Hear(samples.data(), kWatchChunk,
                     arrived - waiting - std::chrono::microseconds(kWatchChunk * 1'000'000 / kRate), kRate);
    }
}

}  // namespace bvm::test

namespace bvm::test {
namespace {

// Ten milliseconds of frames at kRate.
constexpr size_t kPlayerChunk = TTimedPlayer::kRate / 100;

}  // namespace

TTimedPlayer::TTimedPlayer(const TSoundServer& server, std::vector<float> samples, std::chrono::milliseconds latency,
                           float threshold)
    : FSamples(std::move(samples)), FOnsets(threshold) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRate, 2};
    pa_buffer_attr buffer;
    // Only tlength is set, so the server keeps about `latency` of sound buffered and each write
    // waits until there is room.
    buffer.maxlength = buffer.prebuf = buffer.minreq = buffer.fragsize = static_cast<uint32_t>(-1);
    // For example, 50 ms of stereo floats at 48000 Hz is 2400 frames of 8 bytes, 19200 bytes.
    buffer.tlength = static_cast<uint32_t>(pa_usec_to_bytes(std::chrono::microseconds(latency).count(), &format));
    int error = 0;
    FStream = pa_simple_new(server.Address().c_str(), "timed player", PA_STREAM_PLAYBACK, nullptr, "sound", &format,
                            nullptr, &buffer, &error);
    if (!FStream) throw std::runtime_error(std::string("cannot play: ") + pa_strerror(error));
    FThread = std::thread([this] { Play(); });
}

TTimedPlayer::~TTimedPlayer() {
    FStop = true;
    FThread.join();
    pa_simple_free(FStream);
}

// A chunk written, its first sample is heard the server's latency from now
// less the chunk's own length.
void TTimedPlayer::Play() {
    // FSamples is interleaved stereo and so holds size()/2 frames; the last chunk may be shorter.
    for (size_t at = 0; !FStop && at < FSamples.size() / 2; at += kPlayerChunk) {
        const size_t frames = std::min(kPlayerChunk, FSamples.size() / 2 - at);
        if (pa_simple_write(FStream, &FSamples[2 * at], frames * 2 * sizeof(float), nullptr) < 0) return;
        const auto latency = std::chrono::microseconds(pa_simple_get_latency(FStream, nullptr));
        // The onsets are those of the sound as written, each dated when it should be heard rather
        // than observed.
        FOnsets.Hear(&FSamples[2 * at], frames,
                     TClock::now() + latency - std::chrono::microseconds(frames * 1'000'000 / kRate), kRate);
    }
}

}  // namespace bvm::test

namespace bvm::test {
namespace {

constexpr auto kSpeakerChunk = std::chrono::milliseconds(2);
// Two milliseconds of frames at kRate.
constexpr size_t kSpeakerChunkFrames = TSlowSpeaker::kRate * 2 / 1000;
// One stereo frame of 32-bit floats.
constexpr int64_t kSpeakerFrameBytes = 2 * sizeof(float);

}  // namespace

TSlowSpeaker::TSlowSpeaker(const TSoundServer& server, const std::string& name, const std::string& description,
                           float threshold, std::chrono::milliseconds latency)
    : FOnsets(threshold) {
    // module-pipe-sink writes what the sink plays into a named pipe at this path.
    const std::string pipe = FFolder / "speaker";
    server.LoadModule({"module-pipe-sink", "file=" + pipe, "sink_name=" + name, "format=float32le",
                       "rate=" + std::to_string(kRate), "channels=2", Described("sink", description)});
    // Non-blocking, so the open does not wait for the writer and a read of an empty pipe returns
    // at once.
    FPipe = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (FPipe < 0) throw std::runtime_error("cannot open the pipe of the slow speaker");
    // The server fills whatever the pipe holds: its size is the latency.
    const auto bytes = latency.count() * kRate / 1000 * kSpeakerFrameBytes;
    if (bytes > 0 && fcntl(FPipe, F_SETPIPE_SZ, static_cast<int>(bytes)) < 0) {
        // Closed here because the destructor does not run when the constructor throws.
        close(FPipe);
        throw std::runtime_error("cannot make the pipe of the slow speaker hold " + std::to_string(bytes) + " bytes");
    }
    FThread = std::thread([this] { Listen(); });
}

TSlowSpeaker::~TSlowSpeaker() {
    // Listen sees FStop within one 2 ms turn; the pipe is closed only after it has ended.
    FStop = true;
    FThread.join();
    close(FPipe);
}

// Takes two milliseconds of sound every two milliseconds: each sample is
// heard when it is read.
void TSlowSpeaker::Listen() {
    std::vector<float> samples(kSpeakerChunkFrames * 2);
    const TClock::time_point start = TClock::now();
    for (int64_t chunk = 0; !FStop; ++chunk) {
        // Waking at times counted from start keeps the pace fixed, so late wakes do not add up.
        std::this_thread::sleep_until(start + chunk * kSpeakerChunk);
        const TClock::time_point heard = TClock::now();
        int waiting = 0;
        // FIONREAD gives the bytes left in the pipe; as milliseconds of sound, the largest seen is
        // kept in FLongestWaitMs.
        if (ioctl(FPipe, FIONREAD, &waiting) == 0)
            FLongestWaitMs = std::max<int64_t>(FLongestWaitMs, waiting / kSpeakerFrameBytes * 1000 / kRate);
        // On an empty pipe read returns no data, and nothing is heard this turn.
        const ssize_t got = read(FPipe, samples.data(), samples.size() * sizeof(float));
        // Samples are dated when read, the moment this speaker plays them.
        if (got > 0) FOnsets.Hear(samples.data(), size_t(got) / (2 * sizeof(float)), heard, kRate);
    }
}

}  // namespace bvm::test
