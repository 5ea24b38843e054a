# What the Linux cross builds for ARM share: Debian's cross toolchain for
# BVM_DEBIAN_TRIPLE, the target's libraries from Debian's multi-arch
# packages, and its programs run by qemu-user. The toolchain file of each
# architecture sets BVM_DEBIAN_TRIPLE, BVM_QEMU and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${BVM_DEBIAN_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BVM_DEBIAN_TRIPLE}-g++)

# pkg-config sees the target's own folders alone, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${BVM_DEBIAN_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs of the build machine, libraries and headers of the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Test programs, and what they start of the build, run under the emulator;
# the target's dynamic loader and its libraries come with the multi-arch
# packages, so it needs no folder of its own.
find_program(BVM_QEMU_PROGRAM ${BVM_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BVM_QEMU_PROGRAM})
