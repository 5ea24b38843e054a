#pragma once
// Floating-point states the plug-in is called in and works in. Hosts built
// with Delphi run with the invalid, zero-divide and overflow traps unmasked,
// on x86 in the x87's control word and in SSE's control register alike, with
// the x87 at its full precision; the tests call the plug-in in that state.
// GDI+ is known to raise floating-point exceptions in hosts that unmask them,
// so the plug-in works with every trap masked and gives the host its state
// back as it was.

#include <cfenv>

namespace bvm {

// Runs a scope in the floating-point state of hosts built with Delphi; then
// restores the previous state.
class TUnmaskedFloatTraps {
public:
    TUnmaskedFloatTraps();
    ~TUnmaskedFloatTraps();
    // Whether the processor traps at all. x86 does; ARM leaves trapping to
    // each processor, most of them have none (nor has qemu's emulation of
    // any), and there the scope only clears the flags.
    static bool Available();
    TUnmaskedFloatTraps(const TUnmaskedFloatTraps&) = delete;
    TUnmaskedFloatTraps& operator=(const TUnmaskedFloatTraps&) = delete;

private:
    std::fenv_t FSaved;
};

// Runs a scope with every floating-point trap masked and no exception flag
// raised, rounding and precision left as they are; then restores the caller's
// state exactly: the flags raised meanwhile are dropped, the caller's own are
// raised again.
class TMaskedFloatTraps {
public:
    TMaskedFloatTraps() noexcept;
    ~TMaskedFloatTraps();
    TMaskedFloatTraps(const TMaskedFloatTraps&) = delete;
    TMaskedFloatTraps& operator=(const TMaskedFloatTraps&) = delete;

private:
    std::fenv_t FSaved;
};

}  // namespace bvm
