// What the processor offers, asked once per process (per module), for
// choosing an accelerated block step at load. On other processors every
// query answers false and the portable steps run.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace hashrun_cpu {

struct features {
  bool sse41 = false;
  bool ssse3 = false;
  bool sha = false;   // the SHA extensions (SHA1RNDS4, SHA256RNDS2, ...)
  bool avx = false;   // with the OS saving the YMM state
  bool avx2 = false;  // with the OS saving the YMM state
  bool bmi1 = false;  // ANDN
  bool bmi2 = false;  // RORX
};

inline features detect() {
  features f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  const bool osxsave = ecx & (1u << 27);
  // XCR0 bit 1: the OS saves SSE state; bit 2: AVX (YMM) state.
  unsigned long long xcr0 = 0;
  if (osxsave) {
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    xcr0 = (static_cast<unsigned long long>(hi) << 32) | lo;
  }
  // On x86-64 every OS saves SSE state; without XSAVE there is no XCR0 to ask.
  const bool sse_state = !osxsave || (xcr0 & 0x2);
  const bool ymm_state = osxsave && (xcr0 & 0x6) == 0x6;
  f.ssse3 = sse_state && (ecx & (1u << 9));
  f.sse41 = sse_state && (ecx & (1u << 19));
  f.avx = ymm_state && (ecx & (1u << 28));
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    f.sha = sse_state && (ebx & (1u << 29));
    f.avx2 = f.avx && (ebx & (1u << 5));
    f.bmi1 = ebx & (1u << 3);
    f.bmi2 = ebx & (1u << 8);
  }
#endif
  return f;
}

// The features, detected on first use and kept. The cache is constant-
// initialised, so a module needs no C++ runtime support for a guarded
// static; detection is idempotent, and a module's entries are not called from
// two threads at once.
inline features cpu() {
  static features cached;
  static bool known = false;
  if (!known) {
    cached = detect();
    known = true;
  }
  return cached;
}

}  // namespace hashrun_cpu
