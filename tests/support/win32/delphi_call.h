#pragma once
// Calls into the plug-in as a host built with Delphi does: with the invalid,
// zero-divide and overflow traps unmasked and, on 32-bit Windows, with the
// stack aligned to 4 bytes only. There each call also checks that the
// operation is __stdcall: it takes every argument, the object first, from the
// stack (ECX holds garbage), removes them itself and keeps the registers its
// caller relies on.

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
R CallAsDelphi(const void* function, Args... args) {
#if defined(__i386__)
    TStackCall call;
    {
        const TUnmaskedFloatTraps traps;
        call = CallOnMisalignedStack(function, {StackWord(args)...});
    }
    EXPECT_TRUE(call.KeptStdcall) << "a function of the host contract is not __stdcall";
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(static_cast<uintptr_t>(call.Result));
    else if constexpr (!std::is_void_v<R>)
        return static_cast<R>(call.Result);
#else
    const TUnmaskedFloatTraps traps;
    return reinterpret_cast<R(BVM_STDCALL*)(Args...)>(function)(args...);
#endif
}

// One call of an interface operation, by its slot, the object first.
template <class R, class... Args>
R CallSlotAsDelphi(void* object, int slot, Args... args) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const void* function = (*static_cast<void***>(object))[slot];
    return CallAsDelphi<R>(function, object, args...);
}

}  // namespace bvm::test
