// What the processor offers to code that picks a vector width at run time.
// The answers are what the C library learnt of the processor before the
// program started (usable, the system saving the wide registers included):
// no probe of our own. Inline, so code built without the rest of this layer
// (the fuzz target) can ask as well.
#pragma once

#if defined(__x86_64__)
// The C library's header is C; g++ takes its _Bool as an extension, clang not.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#endif

namespace rtl {

// AVX2 and POPCNT, which the 32-byte scans need together.
inline bool CpuHasAvx2AndPopcnt() {
#if defined(__x86_64__)
  return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT);
#else
  return false;
#endif
}

// AVX-512 with byte lanes (BW), which the 64-byte scans need.
inline bool CpuHasAvx512Bw() {
#if defined(__x86_64__)
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW);
#else
  return false;
#endif
}

// AVX-512 with byte lanes and the byte compress of VBMI2, which the 64-byte
// loops that drop bytes need.
inline bool CpuHasAvx512Vbmi2() {
#if defined(__x86_64__)
  return CpuHasAvx512Bw() && CPU_FEATURE_ACTIVE(AVX512_VBMI2);
#else
  return false;
#endif
}

}  // namespace rtl
