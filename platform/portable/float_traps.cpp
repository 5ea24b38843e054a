#include "platform/float_traps.h"

namespace bvm {
namespace {
constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
}

// The C library's traps cover the x87 and SSE alike, and its x87 already
// runs at full precision.
TUnmaskedFloatTraps::TUnmaskedFloatTraps() {
    fegetenv(&FSaved);
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(kTraps);
}

TUnmaskedFloatTraps::~TUnmaskedFloatTraps() {
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&FSaved);
}

// A processor without traps keeps none of the bits that enable them.
bool TUnmaskedFloatTraps::Available() {
    const TUnmaskedFloatTraps traps;
    return fegetexcept() == kTraps;
}

}  // namespace bvm
