#pragma once
// One fixed programme of peak pairs drawn through the plug-in as the player
// drives it, with a checksum of every frame printed. The native, Windows and
// web builds must print the same lines.

#include <cstdint>

#include "tools/host/meter_host.h"

namespace bvm {

// The area the meter is made for; half-way through the programme it shrinks
// to one smaller than the artwork.
inline constexpr int32_t kAreaWidth = 900;
inline constexpr int32_t kAreaHeight = 620;
inline constexpr int32_t kSmallWidth = 500;
inline constexpr int32_t kSmallHeight = 300;

void PrintChecksums(host::TMeterHost& meter);

}  // namespace bvm
