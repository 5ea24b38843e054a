#pragma once
// The instruction sets that kernels are built for beside the portable
// build: AVX2 on x86 and NEON on ARM, each used where the processor has it.
// Every arm64 processor has NEON; armhf's baseline (VFPv3-D16) has none.

#if defined(__arm__)
#include <sys/auxv.h>
#endif

// The target attribute that builds a function with NEON.
#if defined(__aarch64__)
#define BVM_NEON "+simd"
#elif defined(__arm__)
#define BVM_NEON "fpu=neon"
#endif

namespace bvm::portable {

#if defined(__x86_64__) || defined(__i386__)
inline bool RunsAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

#if defined(__aarch64__)
inline bool RunsNeon() { return true; }
#elif defined(__arm__)
inline bool RunsNeon() { return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0; }
#endif

}  // namespace bvm::portable
