#pragma once
// Calls into the plug-in as a host built with Delphi does: with the invalid,
// zero-divide and overflow traps unmasked and, on 32-bit Windows, with the
// stack aligned to 4 bytes only. Each call checks that the operation leaves
// the host's floating-point state as it found it; on 32-bit Windows also that
// it is __stdcall: it takes every argument, the object first, from the stack
// (ECX holds garbage), removes them itself and keeps the registers its caller
// relies on.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <type_traits>

#include "platform/float_traps.h"
#include "plugin/host_interface.h"

namespace bvm::test {

// What a caller's floating-point state is made of: the x87's control word and
// exception flags, and SSE's control and status register.
struct TFloatState {
    uint16_t X87Control;
    uint16_t X87Flags;
    uint32_t Sse;
    bool operator==(const TFloatState&) const = default;
};

TFloatState CurrentFloatState();
void PrintTo(const TFloatState& state, std::ostream* out);

// Whether the host calls with the flags of the exceptions it masks raised
// (inexact, underflow, denormal operand), as its own arithmetic leaves them.
enum class THostFlags { Clear, Raised };

void RaiseMaskedFlags();

// Runs `call` in a Delphi host's floating-point state and checks, before the
// host's state goes, that the call left it as it was.
template <class Call>
auto InDelphiHostState(THostFlags flags, Call call) {
    const TUnmaskedFloatTraps traps;
    if (flags == THostFlags::Raised) RaiseMaskedFlags();
    struct TCheck {
        TFloatState Host = CurrentFloatState();
        ~TCheck() { EXPECT_EQ(CurrentFloatState(), Host) << "the host's floating-point state changed"; }
    } check;
    return call();
}

#if defined(__i386__)

struct TStackCall {
    uint32_t Result;
    bool KeptStdcall;
};

// Pushes the arguments, last first, onto a stack 4 bytes past a multiple of
// 16, calls `function` and sees what it left.
TStackCall CallOnMisalignedStack(const void* function, std::initializer_list<uint32_t> arguments);

template <class T>
uint32_t StackWord(T value) {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint32_t>(value);
}

#endif

// One call of a function of the host contract, such as the library's export.
template <class R, class... Args>
R CallAsDelphi(THostFlags flags, const void* function, Args... args) {
#if defined(__i386__)
    const TStackCall call =
        InDelphiHostState(flags, [&] { return CallOnMisalignedStack(function, {StackWord(args)...}); });
    EXPECT_TRUE(call.KeptStdcall) << "a function of the host contract is not __stdcall";
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(static_cast<uintptr_t>(call.Result));
    else if constexpr (!std::is_void_v<R>)
        return static_cast<R>(call.Result);
#else
    return InDelphiHostState(flags, [&] { return reinterpret_cast<R(BVM_STDCALL*)(Args...)>(function)(args...); });
#endif
}

template <class R, class... Args>
R CallAsDelphi(const void* function, Args... args) {
    return CallAsDelphi<R>(THostFlags::Clear, function, args...);
}

// One call of an interface operation, by its slot, the object first.
template <class R, class... Args>
R CallSlotAsDelphi(THostFlags flags, void* object, int slot, Args... args) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const void* function = (*static_cast<void***>(object))[slot];
    return CallAsDelphi<R>(flags, function, object, args...);
}

template <class R, class... Args>
R CallSlotAsDelphi(void* object, int slot, Args... args) {
    return CallSlotAsDelphi<R>(THostFlags::Clear, object, slot, args...);
}

}  // namespace bvm::test
