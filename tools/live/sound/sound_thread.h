#pragma once
// The sound thread: it runs one sound source, capturing from a sound system
// or playing a file. When the source is in trouble (no server, a device
// busy, a pipe missing) it says so through the hand-over and starts it again
// about once a second, so that a server or device that comes later is
// picked up with no action from the user; when it fails for good it ends the
// sound with the reason.

#include <memory>
#include <thread>

#include "tools/host/sound_hand_over.h"
#include "tools/live/sound/sound_source.h"

namespace bvm::live {

class TSoundThread {
public:
    TSoundThread(host::TSoundHandOver& handOver, std::unique_ptr<TSoundSource> source);
    // Stops the source, wherever it is, and waits for the thread.
    ~TSoundThread();
    TSoundThread(const TSoundThread&) = delete;
    TSoundThread& operator=(const TSoundThread&) = delete;

private:
    void Run();

    host::TSoundHandOver& FHandOver;
    std::unique_ptr<TSoundSource> FSource;
    TSoundStop FStop;
    std::thread FThread;
};

}  // namespace bvm::live
