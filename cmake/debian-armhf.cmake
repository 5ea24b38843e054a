# Cross build for older 32-bit ARM images (Debian's armhf: ARMv7, VFPv3-D16,
# hard float), tests under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BVM_DEBIAN_TRIPLE arm-linux-gnueabihf)
set(BVM_DEBIAN_ARCH armhf)
set(BVM_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# GCC notes every call whose argument passing changed in GCC 7.1; that
# matters only beside code built before it, which Debian's armhf has none of.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
