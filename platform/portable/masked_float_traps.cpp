#include "platform/float_traps.h"

namespace bvm {

// The C library's environment covers every unit there is: on x86 the x87 and
// SSE alike.
TMaskedFloatTraps::TMaskedFloatTraps() noexcept { feholdexcept(&FSaved); }

TMaskedFloatTraps::~TMaskedFloatTraps() { fesetenv(&FSaved); }

}  // namespace bvm
