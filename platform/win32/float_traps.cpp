#include "platform/float_traps.h"

#include <xmmintrin.h>

#include <cstdint>

namespace bvm {
namespace {

// The mask bits of the invalid, zero-divide and overflow traps.
constexpr uint16_t kX87Traps = 0x0001 | 0x0004 | 0x0008;
constexpr uint32_t kSseTraps = 0x0080 | 0x0200 | 0x0400;
// The x87's precision field: 64 bits in a Delphi host, 53 in Windows' own
// default.
constexpr uint16_t kX87PrecisionField = 0x0300;
constexpr uint16_t kX87Precision64 = 0x0300;

}  // namespace

// Both units are set directly, so that the state is a Delphi host's whichever
// C runtime is loaded. mingw-w64's environment functions keep the x87's
// environment alone; SSE's register is kept in the field fenv_t has for it.
TUnmaskedFloatTraps::TUnmaskedFloatTraps() {
    fegetenv(&FSaved);
    FSaved.__mxcsr = _mm_getcsr();
    feclearexcept(FE_ALL_EXCEPT);
    uint16_t control;
    asm volatile("fnstcw %0" : "=m"(control));
    control = static_cast<uint16_t>((control & ~(kX87Traps | kX87PrecisionField)) | kX87Precision64);
    asm volatile("fldcw %0" : : "m"(control));
    _mm_setcsr(_mm_getcsr() & ~kSseTraps);
}

TUnmaskedFloatTraps::~TUnmaskedFloatTraps() {
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&FSaved);
    _mm_setcsr(FSaved.__mxcsr);
}

// Windows runs the player on x86 alone, whose units both trap.
bool TUnmaskedFloatTraps::Available() { return true; }

}  // namespace bvm
