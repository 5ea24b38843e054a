#pragma once
// The title thread: it follows every player it can find (see
// title_sources.h) at once, waiting on all of them and on nothing else, and
// publishes what the one playing plays to the board. It never polls: it
// wakes when a player says something, when one is due to be looked for
// again, or when the program ends, which it learns through a descriptor of
// its own, so that it stops at once whatever it waits on.

#include <memory>
#include <thread>
#include <vector>

#include "tools/host/descriptor.h"
#include "tools/live/titles/now_playing.h"
#include "tools/live/titles/title_follower.h"
#include "tools/live/titles/title_sources.h"

namespace bvm::live {

class TTitleThread {
public:
    // Raises std::system_error without a descriptor to stop it by.
    TTitleThread(const TTitleChoice& choice, TNowPlayingBoard& board, TTitleSay say);
    // Stops following, wherever it waits, and waits for the thread.
    ~TTitleThread();
    TTitleThread(const TTitleThread&) = delete;
    TTitleThread& operator=(const TTitleThread&) = delete;

private:
    void Run();

    TNowPlayingBoard& FBoard;
    TTitleSay FSay;
    std::vector<std::unique_ptr<TTitleFollower>> FFollowers;
    host::TDescriptor FStop;
    std::thread FThread;
};

}  // namespace bvm::live
