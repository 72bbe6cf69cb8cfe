// A processor property that no CPUID feature bit reports, for the choice of
// a block step: whether a chain of dependent vector integer operations is
// slow. The vector BLAKE2 steps are one such chain per block (each G feeds
// the next), so their speed is the latency of VPADDQ, VPXOR and the
// rotations; where those take two cycles and general-register ADD, XOR and
// ROR take one, the portable step in general registers is the faster
// (docs/performance.md, "Step speeds by CPU").
#pragma once

#include "cpu_features.hpp"

namespace hashrun_cpu {

// AMD family 1Ah (Zen 5): 1.9 cycles a VPADDQ or VPRORQ in a dependent
// chain, measured on family 26 model 2 against the one cycle of an ADD.
// Agner Fog's instruction tables give one cycle for them on families 17h
// (Zen 1, 2) and 19h (Zen 3, 4) and on Intel's cores.
constexpr bool vector_chains_slow(const identity& id) {
  constexpr char amd[] = "AuthenticAMD";
  for (int i = 0; i < 12; ++i)
    if (id.vendor[i] != amd[i]) return false;
  return id.family == 0x1a;
}

// The running processor's identity, asked once per module, as cpu() keeps
// the features. On x86-64 every processor has CPUID leaves 0 and 1, so the
// two are asked without first asking for the highest leaf: in a virtual
// machine each CPUID traps to the hypervisor (about 4.5 microseconds
// measured, docs/performance.md), a cost paid at every module load.
inline identity cpu_identity() {
  static identity cached;
  static bool known = false;
  if (!known) {
#if defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    __cpuid(0, eax, ebx, ecx, edx);
    const unsigned vendor_ebx = ebx, vendor_edx = edx, vendor_ecx = ecx;
    __cpuid(1, eax, ebx, ecx, edx);
    cached = decode_identity(vendor_ebx, vendor_edx, vendor_ecx, eax);
#else
    cached = detect_identity();
#endif
    known = true;
  }
  return cached;
}

}  // namespace hashrun_cpu
