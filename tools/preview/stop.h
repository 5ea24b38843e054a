#pragma once
// A render ends early when a signal asks the program to stop.

#include <stdexcept>

#include "tools/host/stop_signals.h"

namespace bvm::preview {

using host::TStopSignal;

class TInterrupted : public std::runtime_error {
public:
    TInterrupted() : std::runtime_error("interrupted") {}
};

inline void CheckStop(const TStopSignal& stop) {
    if (stop.load() != 0) throw TInterrupted();
}

}  // namespace bvm::preview
