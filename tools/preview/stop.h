#pragma once
// A render ends early when a signal asks the program to stop.

#include <atomic>
#include <stdexcept>

namespace bvm::preview {

// The number of the signal that asked for the stop; 0 while none has.
using TStopSignal = std::atomic<int>;

class TInterrupted : public std::runtime_error {
public:
    TInterrupted() : std::runtime_error("interrupted") {}
};

inline void CheckStop(const TStopSignal& stop) {
    if (stop.load() != 0) throw TInterrupted();
}

}  // namespace bvm::preview
