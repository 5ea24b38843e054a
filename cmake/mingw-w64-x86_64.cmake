# Cross build of the 64-bit Windows plug-in with mingw-w64 (POSIX threads).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BVM_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
