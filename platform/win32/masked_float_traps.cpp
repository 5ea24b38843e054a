#include "platform/float_traps.h"

#include <xmmintrin.h>

#include <cstdint>

namespace bvm {
namespace {

// Every trap's mask bit, in the x87's control word and in MXCSR, and MXCSR's
// exception flags.
constexpr uint16_t kX87AllTraps = 0x003F;
constexpr uint32_t kSseAllTraps = 0x1F80;
constexpr uint32_t kSseFlags = 0x003F;

}  // namespace

// Both units directly, not through the C runtime: mingw-w64's environment
// functions leave SSE's register as it is. fenv_t holds the x87's environment
// as fnstenv stores it, and MXCSR in a field of its own.
TMaskedFloatTraps::TMaskedFloatTraps() noexcept {
    asm volatile("fnstenv %0" : "=m"(FSaved) : : "memory");
    FSaved.__mxcsr = _mm_getcsr();
    const auto control = static_cast<uint16_t>(FSaved.__control_word | kX87AllTraps);
    asm volatile("fnclex\n\tfldcw %0" : : "m"(control) : "memory");
    _mm_setcsr((FSaved.__mxcsr | kSseAllTraps) & ~kSseFlags);
}

// The caller's x87 stack is as empty now as when its environment was saved.
TMaskedFloatTraps::~TMaskedFloatTraps() {
    asm volatile("fldenv %0" : : "m"(FSaved) : "memory");
    _mm_setcsr(FSaved.__mxcsr);
}

}  // namespace bvm
