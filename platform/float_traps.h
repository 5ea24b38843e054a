#pragma once
// Runs a scope in the floating-point state of hosts built with Delphi: the
// invalid, zero-divide and overflow traps unmasked, on x86 in the x87's
// control word and in SSE's control register alike, with the x87 at its
// full precision; then restores the previous state.

#include <cfenv>

namespace bvm {

class TUnmaskedFloatTraps {
public:
    TUnmaskedFloatTraps();
    ~TUnmaskedFloatTraps();
    TUnmaskedFloatTraps(const TUnmaskedFloatTraps&) = delete;
    TUnmaskedFloatTraps& operator=(const TUnmaskedFloatTraps&) = delete;

private:
    std::fenv_t FSaved;
};

}  // namespace bvm
