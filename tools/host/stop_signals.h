#pragma once
// How the programs around the plug-in end: Ctrl-C, a closed terminal and a
// polite kill are caught, and the program ends at its next step, cleanly;
// and the exit codes they share.

#include <atomic>

namespace bvm::host {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The number of the signal that asked the program to stop; 0 while none has.
using TStopSignal = std::atomic<int>;

// From now on SIGINT, SIGTERM and SIGHUP set the flag returned instead of
// ending the program. No SA_RESTART: a blocking wait returns and sees it.
const TStopSignal& CatchStopSignals();

// The exit code of a program stopped by `signal`, as shells report it.
inline int StoppedExitCode(int signal) { return 128 + signal; }

}  // namespace bvm::host
