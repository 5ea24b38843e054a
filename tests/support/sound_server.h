#pragma once
// A sound server of the test's own, never the machine's, reached through the
// PulseAudio protocol: PulseAudio itself, or PipeWire with WirePlumber and
// its PulseAudio service. Started in a temporary runtime folder with one null
// sink as its default output; it runs as root and without D-Bus.

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace bvm::test {

class TSoundServer {
public:
    enum class TKind { PulseAudio, PipeWire };
    static constexpr char kSink[] = "bvm_test";
    static constexpr char kMonitor[] = "bvm_test.monitor";
    static constexpr char kSinkDescription[] = "Test output";

    // Starts it; raises std::runtime_error if it does not come up.
    explicit TSoundServer(TKind kind = TKind::PulseAudio);
    ~TSoundServer();
    TSoundServer(const TSoundServer&) = delete;
    TSoundServer& operator=(const TSoundServer&) = delete;

    void Start();
    // The process that serves the PulseAudio protocol.
    pid_t Pid() const;
    // Ends it at once, as a crash does.
    void Kill();

    // What a client needs to reach this server alone.
    TEnvironment Environment() const;
    // The server's address for libpulse.
    std::string Address() const;
    // Plays a file on an output, the default one unless named, asking for
    // fragments of `latency`. The server moves it to the new default output
    // when the default changes.
    TProcess Play(const std::string& file, const std::filesystem::path& folder, const std::string& output = {},
                  std::chrono::milliseconds latency = std::chrono::milliseconds(20)) const;
    // With the output suspended its monitor delivers nothing, as an idle output's does.
    void Suspend(bool suspended) const;
    // PipeWire's graph made to run at `rate`, as when a program asks for
    // it; returns once its JACK service runs at it. Raises
    // std::runtime_error if it never does.
    void ForceRate(int rate) const;
    // What a JACK client needs to reach PipeWire's JACK service, as pw-jack gives it.
    TEnvironment JackEnvironment() const;
    // A device's state as the server reports it: RUNNING, IDLE or SUSPENDED.
    std::string OutputState(const std::string& output) const { return State("sinks", output); }
    std::string InputState(const std::string& input) const { return State("sources", input); }

    // Runs pactl with these arguments and returns what it printed.
    std::string Control(const std::vector<std::string>& arguments) const;
    // A module loaded with these arguments; its number.
    std::string LoadModule(const std::vector<std::string>& arguments) const;
    // A null sink, an output that plays nothing aloud.
    std::string AddOutput(const std::string& name, const std::string& description) const;
    // A source that records silence, as a microphone in a quiet room does.
    std::string AddMicrophone(const std::string& name, const std::string& description) const;

private:
    TEnvironment DaemonEnvironment() const;
    std::string State(const std::string& devices, const std::string& name) const;
    void StartPipeWire();

    TKind FKind;
    TTempFolder FFolder{"sound-server"};
    pid_t FPid = -1;                 // PulseAudio's, which daemonizes
    std::vector<TProcess> FDaemons;  // PipeWire's
};

}  // namespace bvm::test

namespace bvm::test {

// When each sound louder than a threshold began, after a quiet spell: noted
// by a listening thread, read by the test.
class TOnsets {
public:
    using TClock = std::chrono::steady_clock;

    explicit TOnsets(float threshold) : FThreshold(threshold) {}
    // Stereo samples at `rate`, the first of them heard at `first`; the left
    // channel counts.
    void Hear(const float* interleaved, size_t frames, TClock::time_point first, int rate);
    std::vector<TClock::time_point> Get();

private:
    float FThreshold;
    std::mutex FMutex;
    std::vector<TClock::time_point> FOnsets;
    TClock::time_point FLastLoud;
};

// The output's monitor recorded in fragments of two milliseconds: when each
// sound louder than the threshold began to be played, after a quiet spell.
class TOnsetWatch {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr int kRate = 48000;

    // Raises std::runtime_error if it cannot record.
    TOnsetWatch(const TSoundServer& server, float threshold);
    ~TOnsetWatch();
    TOnsetWatch(const TOnsetWatch&) = delete;
    TOnsetWatch& operator=(const TOnsetWatch&) = delete;

    std::vector<TClock::time_point> Onsets() { return FOnsets.Get(); }

private:
    void Watch();

    pa_simple* FStream = nullptr;
    std::atomic<bool> FStop{false};
    TOnsets FOnsets;
    std::thread FThread;
};

// Stereo samples played on the default output from a buffer of `latency`,
// as a player that keeps pictures in step plays them: it asks the server
// how long its last written sample will take to be heard. Records the
// onsets of sounds louder than the threshold, as heard.
class TTimedPlayer {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr int kRate = 48000;

    // Raises std::runtime_error if it cannot play.
    TTimedPlayer(const TSoundServer& server, std::vector<float> samples, std::chrono::milliseconds latency,
                 float threshold);
    ~TTimedPlayer();
    TTimedPlayer(const TTimedPlayer&) = delete;
    TTimedPlayer& operator=(const TTimedPlayer&) = delete;

    std::vector<TClock::time_point> Onsets() { return FOnsets.Get(); }

private:
    void Play();

    std::vector<float> FSamples;
    pa_simple* FStream = nullptr;
    std::atomic<bool> FStop{false};
    TOnsets FOnsets;
    std::thread FThread;
};

// An output that plays into a named pipe, read by the test at the pace of
// real time as a loudspeaker plays: the server holds what the pipe holds
// ahead of what is heard. A pipe of the system's size holds about 170 ms of
// sound, as a Bluetooth headset's output does; one made to hold more, seconds,
// as a network output does. The test knows exactly when each sample is
// heard: when it reads it. Records the onsets of sounds louder than the
// threshold.
class TSlowSpeaker {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr int kRate = 48000;

    // With a `latency`, the pipe holds at least that much sound.
    TSlowSpeaker(const TSoundServer& server, const std::string& name, const std::string& description, float threshold,
                 std::chrono::milliseconds latency = {});
    ~TSlowSpeaker();
    TSlowSpeaker(const TSlowSpeaker&) = delete;
    TSlowSpeaker& operator=(const TSlowSpeaker&) = delete;

    std::vector<TClock::time_point> Onsets() { return FOnsets.Get(); }
    // The longest that sound has waited in the pipe to be heard.
    std::chrono::milliseconds Latency() const { return std::chrono::milliseconds(FLongestWaitMs.load()); }

private:
    void Listen();

    TTempFolder FFolder{"slow-speaker"};
    int FPipe = -1;
    std::atomic<bool> FStop{false};
    std::atomic<int64_t> FLongestWaitMs{0};
    TOnsets FOnsets;
    std::thread FThread;
};

}  // namespace bvm::test
