# Cross build for 64-bit ARM boards (Debian's arm64), tests under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BVM_DEBIAN_TRIPLE aarch64-linux-gnu)
set(BVM_DEBIAN_ARCH arm64)
set(BVM_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
