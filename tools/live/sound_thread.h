#pragma once
// The sound thread: it keeps a connection to the sound server and runs one
// session on it, capturing a source or playing a file. When the server cannot
// be reached or goes away it says so through the hand-over and tries again
// about once a second, so that a server started or restarted later is picked
// up with no action from the user.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tools/live/pulse.h"
#include "tools/host/sound_hand_over.h"

namespace bvm::live {

// Fragments of sound, captured or asked for, of this length: shorter ones
// cost the server and this program more wake-ups, longer ones come in bursts
// that leave frames without sound.
inline constexpr pa_usec_t kFragmentUsec = 20'000;

class TSoundThread {
public:
    // Runs on the connection until the sound has ended (a file played to
    // its end) and then returns; raises TPulseError when the server fails
    // it. It hands its sound over to `handOver`.
    using TSession = std::function<void(const TPulseConnection& connection)>;

    TSoundThread(host::TSoundHandOver& handOver, TSession session);
    // Stops the session, wherever it is, and waits for the thread.
    ~TSoundThread();
    TSoundThread(const TSoundThread&) = delete;
    TSoundThread& operator=(const TSoundThread&) = delete;

private:
    void Run();
    // Waits about a second before the next attempt; false once stopped.
    bool Pause();

    host::TSoundHandOver& FHandOver;
    TSession FSession;
    TMainloop FLoop;
    std::atomic<bool> FStop{false};
    std::mutex FPauseMutex;
    std::condition_variable FPauseEnd;
    std::thread FThread;
};

}  // namespace bvm::live
