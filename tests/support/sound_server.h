#pragma once
// A PulseAudio server of the test's own, never the machine's: started in a
// temporary runtime folder with one null sink as its output, whose monitor
// is its default source. It runs as root and without D-Bus.

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace bvm::test {

class TSoundServer {
public:
    static constexpr char kSink[] = "bvm_test";
    static constexpr char kMonitor[] = "bvm_test.monitor";
    static constexpr char kSinkDescription[] = "Test output";

    // Starts it; raises std::runtime_error if it does not come up.
    TSoundServer();
    ~TSoundServer();
    TSoundServer(const TSoundServer&) = delete;
    TSoundServer& operator=(const TSoundServer&) = delete;

    void Start();
    pid_t Pid() const { return FPid; }
    // Ends it at once, as a crash does.
    void Kill();

    // What a client needs to reach this server alone.
    TEnvironment Environment() const;
    // The server's address for libpulse.
    std::string Address() const;
    // Plays a file on the output, asking for 20 ms fragments.
    TProcess Play(const std::string& file, const std::filesystem::path& folder) const;
    // With the output suspended its monitor delivers nothing, as an idle output's does.
    void Suspend(bool suspended) const;

private:
    void Run(const std::vector<std::string>& command) const;

    TTempFolder FFolder{"sound-server"};
    pid_t FPid = -1;
};

}  // namespace bvm::test

namespace bvm::test {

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

    std::vector<TClock::time_point> Onsets();

private:
    void Watch(float threshold);

    pa_simple* FStream = nullptr;
    std::atomic<bool> FStop{false};
    std::mutex FMutex;
    std::vector<TClock::time_point> FOnsets;
    std::thread FThread;
};

}  // namespace bvm::test
