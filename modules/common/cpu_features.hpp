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
  bool avx2 = false;  // with the OS saving the YMM state
  bool bmi1 = false;  // ANDN
  bool bmi2 = false;  // RORX
  bool sse2 = false;
  bool sse42 = false;   // with the CRC32 instruction
  bool pclmul = false;  // PCLMULQDQ, carry-less multiplication
  bool avx = false;     // with the OS saving the YMM state
};

// What decides the features: CPUID leaf 1 ECX and EDX, leaf 7 (subleaf 0) EBX where
// the processor has that leaf, and XCR0, which is read (XGETBV) only where
// leaf 1 reports OSXSAVE.
struct cpuid_words {
  unsigned leaf1_ecx = 0;
  bool has_leaf7 = false;
  unsigned leaf7_ebx = 0;
  unsigned long long xcr0 = 0;
  unsigned leaf1_edx = 0;
};

// The features the words report, with the bits of the Intel 64 and IA-32
// Architectures Software Developer's Manual (CPUID, XGETBV). An instruction
// set that uses XMM or YMM registers counts only where the OS saves those
// registers across task switches.
constexpr features decode(const cpuid_words& w) {
  features f;
  const bool osxsave = w.leaf1_ecx & (1u << 27);
  // XCR0 bit 1: the OS saves SSE state; bit 2: AVX (YMM) state. On x86-64
  // every OS saves SSE state; without XSAVE there is no XCR0 to ask.
  const bool sse_state = !osxsave || (w.xcr0 & 0x2);
  const bool ymm_state = osxsave && (w.xcr0 & 0x6) == 0x6;
  f.sse2 = sse_state && (w.leaf1_edx & (1u << 26));
  f.ssse3 = sse_state && (w.leaf1_ecx & (1u << 9));
  f.sse41 = sse_state && (w.leaf1_ecx & (1u << 19));
  f.sse42 = sse_state && (w.leaf1_ecx & (1u << 20));
  f.pclmul = sse_state && (w.leaf1_ecx & (1u << 1));
  f.avx = ymm_state && (w.leaf1_ecx & (1u << 28));
  if (w.has_leaf7) {
    f.sha = sse_state && (w.leaf7_ebx & (1u << 29));
    f.avx2 = f.avx && (w.leaf7_ebx & (1u << 5));
    f.bmi1 = w.leaf7_ebx & (1u << 3);
    f.bmi2 = w.leaf7_ebx & (1u << 8);
  }
  return f;
}

inline features detect() {
#if defined(__x86_64__) || defined(__i386__)
  cpuid_words w;
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return {};
  w.leaf1_ecx = ecx;
  w.leaf1_edx = edx;
  if (ecx & (1u << 27)) {
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    w.xcr0 = (static_cast<unsigned long long>(hi) << 32) | lo;
  }
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    w.has_leaf7 = true;
    w.leaf7_ebx = ebx;
  }
  return decode(w);
#else
  return {};
#endif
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
