/*
 * Runs a session against a libpulse main loop on its own thread, starting over about once a second
 * after each TPulseError, which it passes on as a note. Any other exception ends the hand-over and
 * the thread. The destructor sets FStop, wakes both the pause and the main loop, and then joins.
 */
#include "tools/live/sound_thread.h"

#include <chrono>

namespace bvm::live {
namespace {

constexpr auto kRetryInterval = std::chrono::seconds(1);

}  // namespace

TSoundThread::TSoundThread(host::TSoundHandOver& handOver, TSession session)
    : FHandOver(handOver), FSession(std::move(session)), FLoop(pa_mainloop_new()) {
    if (!FLoop) throw TPulseError("cannot start libpulse's main loop");
    FThread = std::thread([this] { Run(); });
}

TSoundThread::~TSoundThread() {
    {
        // FStop is set under the mutex so that Pause cannot test it and then begin waiting just
        // after the notify, which would miss the wake-up.
        const std::lock_guard lock(FPauseMutex);
        FStop = true;
    }
    FPauseEnd.notify_all();
    pa_mainloop_wakeup(FLoop.get());
    FThread.join();
}

void TSoundThread::Run() {
    do {
        try {
            const TPulseConnection connection(FLoop.get(), FStop);
            FSession(connection);
            return;
        } catch (const TPulseStopped&) {
            return;
        } catch (const TPulseError& e) {
            FHandOver.SetNote(e.what(), true);
        } catch (const std::exception& e) {
            FHandOver.End(e.what());
            return;
        }
    } while (Pause());
}

bool TSoundThread::Pause() {
    std::unique_lock lock(FPauseMutex);
    // The predicate turns true only once FStop is set, so this returns true after a full second
    // and false on stopping.
    return !FPauseEnd.wait_for(lock, kRetryInterval, [this] { return FStop.load(); });
}

}  // namespace bvm::live
