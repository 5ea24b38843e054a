#include "tests/support/sound_server.h"

#include <pulse/error.h>
#include <signal.h>

#include <cmath>

#include <stdexcept>
#include <thread>

namespace bvm::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kCommandTimeout = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Running, and not a zombie left for a parent that does not reap it.
bool Alive(pid_t pid) {
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

}  // namespace

TSoundServer::TSoundServer() { Start(); }

TSoundServer::~TSoundServer() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    for (auto waited = std::chrono::milliseconds(0); Alive(FPid) && waited < kStartTimeout;
         waited += kPollInterval)
        std::this_thread::sleep_for(kPollInterval);
}

TEnvironment TSoundServer::Environment() const {
    const std::string folder = FFolder.Path().string();
    return {{"XDG_RUNTIME_DIR", folder}, {"HOME", folder}, {"PULSE_SERVER", std::nullopt},
            {"PULSE_RUNTIME_PATH", std::nullopt}};
}

std::string TSoundServer::Address() const { return "unix:" + (FFolder.Path() / "pulse" / "native").string(); }

void TSoundServer::Run(const std::vector<std::string>& command) const {
    TProcess process(command, Environment(), FFolder.Path());
    const std::optional<int> code = process.Wait(kCommandTimeout);
    if (code != 0) throw std::runtime_error("failed: " + command[0] + " " + command[1] + ": " + process.Errors());
}

void TSoundServer::Start() {
    const std::filesystem::path socket = FFolder.Path() / "pulse" / "native";
    std::filesystem::remove(socket);
    Run({"pulseaudio", "--daemonize=yes", "-n", "--exit-idle-time=-1", "--load=module-native-protocol-unix",
         std::string("--load=module-null-sink sink_name=") + kSink + " sink_properties='device.description=\"" +
             kSinkDescription + "\"'"});
    for (auto waited = std::chrono::milliseconds(0); !std::filesystem::exists(socket); waited += kPollInterval) {
        if (waited > kStartTimeout) throw std::runtime_error("the sound server did not come up");
        std::this_thread::sleep_for(kPollInterval);
    }
    FPid = std::stoi(ReadText(FFolder.Path() / "pulse" / "pid"));
}

void TSoundServer::Kill() {
    kill(FPid, SIGKILL);
    for (auto waited = std::chrono::milliseconds(0); Alive(FPid); waited += kPollInterval) {
        if (waited > kStartTimeout) throw std::runtime_error("the sound server does not die");
        std::this_thread::sleep_for(kPollInterval);
    }
    FPid = -1;
    // The server's own check of its pid file takes a dead server that its
    // parent has not reaped for a running one.
    std::filesystem::remove(FFolder.Path() / "pulse" / "pid");
}

TProcess TSoundServer::Play(const std::string& file, const std::filesystem::path& folder) const {
    return TProcess({"paplay", "--latency-msec=20", file}, Environment(), folder);
}

void TSoundServer::Suspend(bool suspended) const { Run({"pactl", "suspend-sink", kSink, suspended ? "1" : "0"}); }

}  // namespace bvm::test

namespace bvm::test {
namespace {

constexpr pa_usec_t kWatchFragmentUsec = 2000;
constexpr size_t kWatchChunk = TOnsetWatch::kRate * kWatchFragmentUsec / 1'000'000;
constexpr auto kQuietSpell = std::chrono::milliseconds(200);

}  // namespace

TOnsetWatch::TOnsetWatch(const TSoundServer& server, float threshold) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kRate, 2};
    pa_buffer_attr buffer;
    buffer.maxlength = buffer.tlength = buffer.prebuf = buffer.minreq = static_cast<uint32_t>(-1);
    buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kWatchFragmentUsec, &format));
    int error = 0;
    FStream = pa_simple_new(server.Address().c_str(), "onset watch", PA_STREAM_RECORD, TSoundServer::kMonitor,
                            "onsets", &format, nullptr, &buffer, &error);
    if (!FStream) throw std::runtime_error(std::string("cannot record the output: ") + pa_strerror(error));
    FThread = std::thread([this, threshold] { Watch(threshold); });
}

TOnsetWatch::~TOnsetWatch() {
    FStop = true;
    FThread.join();
    pa_simple_free(FStream);
}

std::vector<TOnsetWatch::TClock::time_point> TOnsetWatch::Onsets() {
    const std::lock_guard lock(FMutex);
    return FOnsets;
}

// A sample is played when it reaches the monitor: the time a fragment
// arrives, less what still waited to be read and the samples after it.
void TOnsetWatch::Watch(float threshold) {
    std::vector<float> samples(kWatchChunk * 2);
    TClock::time_point lastLoud{};
    while (!FStop) {
        if (pa_simple_read(FStream, samples.data(), samples.size() * sizeof(float), nullptr) < 0) return;
        const TClock::time_point arrived = TClock::now();
        const auto waiting = std::chrono::microseconds(pa_simple_get_latency(FStream, nullptr));
        for (size_t i = 0; i < kWatchChunk; ++i) {
            if (std::abs(samples[2 * i]) <= threshold) continue;
            const TClock::time_point played =
                arrived - waiting - std::chrono::microseconds((kWatchChunk - i) * 1'000'000 / kRate);
            const std::lock_guard lock(FMutex);
            if (FOnsets.empty() || played - lastLoud > kQuietSpell) FOnsets.push_back(played);
            lastLoud = played;
        }
    }
}

}  // namespace bvm::test
