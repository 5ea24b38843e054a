# Cross build of the 32-bit Windows plug-in with mingw-w64 (POSIX threads).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(BVM_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Floating point in SSE2 registers, as on x86-64: the x87's extended
# precision would round the quantiser's levels differently. Hosts call with
# the stack aligned to 4 bytes only: every function that needs more
# realigns it on entry.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
