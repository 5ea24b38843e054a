/*
 * Turns SIGINT, SIGTERM and SIGHUP into a stored signal number that the program polls instead of
 * dying.
 */
#include "tools/host/stop_signals.h"

#include <signal.h>

namespace bvm::host {
namespace {

TStopSignal gStop{0};

void RequestStop(int signal) { gStop = signal; }

}  // namespace

const TStopSignal& CatchStopSignals() {
    // Zeroed, so sa_flags is 0.
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    return gStop;
}

}  // namespace bvm::host
