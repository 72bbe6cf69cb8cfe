// What the processor offers, asked once per process (per module), for
// choosing an accelerated block step at load: CPUID on x86, the kernel's
// hardware capabilities (getauxval(AT_HWCAP)) on 64-bit Arm. On other
// processors every query answers false and the portable steps run.
//
// The environment variable HASHRUN_CPU, read once with the features, takes
// features away (never adds one the processor lacks), so that the steps a
// processor would pass over can be run and checked on it: a comma-separated
// list of items, each "-" and a feature name (a field of `features` below,
// "-avx512f,-avx2"), or "portable" (or "-all") for none at all. Masking a
// feature masks every feature that depends on it (feature_dependencies).
// Names are taken in any case; an item that names no feature is ignored, and
// nothing is printed: a module writes to no stream of its host.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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
  // AVX-512 foundation, vector length (128/256-bit forms) and byte/word
  // instructions, each with the OS saving the opmask and ZMM state.
  bool avx512f = false;
  bool avx512vl = false;
  bool avx512bw = false;
  bool vpclmulqdq = false;  // VEX/EVEX-wide PCLMULQDQ, with the OS saving YMM
  bool arm_sha1 = false;    // SHA1C, SHA1H, SHA1SU0, ... (Armv8-A)
  bool arm_sha2 = false;    // SHA256H, SHA256H2, SHA256SU0, SHA256SU1 (Armv8-A)
  bool arm_sha512 = false;  // SHA512H, SHA512H2, SHA512SU0, SHA512SU1 (Armv8.2-A)
};

// What decides the features: CPUID leaf 1 ECX and EDX, leaf 7 (subleaf 0) EBX
// and ECX where the processor has that leaf, and XCR0, which is read (XGETBV)
// only where leaf 1 reports OSXSAVE.
struct cpuid_words {
  unsigned leaf1_ecx = 0;
  bool has_leaf7 = false;
  unsigned leaf7_ebx = 0;
  unsigned long long xcr0 = 0;
  unsigned leaf1_edx = 0;
  unsigned leaf7_ecx = 0;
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
  // XCR0 bits 5 to 7: the opmask registers, the upper halves of ZMM0-15 and
  // ZMM16-31. AVX-512 needs all three beside the SSE and YMM state.
  const bool zmm_state = ymm_state && (w.xcr0 & 0xe0) == 0xe0;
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
    f.avx512f = zmm_state && (w.leaf7_ebx & (1u << 16));
    f.avx512bw = f.avx512f && (w.leaf7_ebx & (1u << 30));
    f.avx512vl = f.avx512f && (w.leaf7_ebx & (1u << 31));
    f.vpclmulqdq = f.avx && (w.leaf7_ecx & (1u << 10));
  }
  return f;
}

// The features in the 64-bit Arm AT_HWCAP word, with the bits of Linux's
// arch/arm64/include/uapi/asm/hwcap.h. The kernel sets them from the ID
// registers, and only for instructions it lets user programs run.
constexpr features decode_hwcap(unsigned long hwcap) {
  features f;
  f.arm_sha1 = hwcap & (1ul << 5);     // HWCAP_SHA1
  f.arm_sha2 = hwcap & (1ul << 6);     // HWCAP_SHA2
  f.arm_sha512 = hwcap & (1ul << 21);  // HWCAP_SHA512
  return f;
}

inline features detect() {
#if defined(__x86_64__) || defined(__i386__)
  cpuid_words w;
  unsigned eax, ebx, ecx, edx;
  // The highest leaf is asked once: in a virtual machine every CPUID traps
  // to the hypervisor, a cost paid at each module load.
  const unsigned highest = __get_cpuid_max(0, nullptr);
  if (highest < 1) return {};
  __cpuid(1, eax, ebx, ecx, edx);
  w.leaf1_ecx = ecx;
  w.leaf1_edx = edx;
  if (ecx & (1u << 27)) {
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    w.xcr0 = (static_cast<unsigned long long>(hi) << 32) | lo;
  }
  if (highest >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    w.has_leaf7 = true;
    w.leaf7_ebx = ebx;
    w.leaf7_ecx = ecx;
  }
  return decode(w);
#elif defined(__aarch64__) && defined(__linux__)
  return decode_hwcap(getauxval(AT_HWCAP));
#else
  return {};
#endif
}

// Who made the processor and which model it is, from CPUID leaf 0 (the vendor
// string in EBX, EDX, ECX) and leaf 1 EAX (family and model with their
// extended fields, as the Intel and AMD manuals combine them). For naming the
// processor beside a measurement, and for a rule that knows a model's
// property no feature bit reports.
struct identity {
  char vendor[13] = {};  // "GenuineIntel", "AuthenticAMD", ...; empty elsewhere
  unsigned family = 0;
  unsigned model = 0;
};

constexpr identity decode_identity(unsigned ebx, unsigned edx, unsigned ecx, unsigned eax1) {
  identity id;
  const unsigned words[3] = {ebx, edx, ecx};
  for (int i = 0; i < 12; ++i) id.vendor[i] = static_cast<char>(words[i / 4] >> (8 * (i % 4)));
  const unsigned base_family = (eax1 >> 8) & 0xf;
  const unsigned base_model = (eax1 >> 4) & 0xf;
  id.family = base_family == 0xf ? base_family + ((eax1 >> 20) & 0xff) : base_family;
  id.model = base_family == 0xf || base_family == 0x6 ? base_model | (((eax1 >> 16) & 0xf) << 4)
                                                       : base_model;
  return id;
}

inline identity detect_identity() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return {};
  const unsigned vendor_ebx = ebx, vendor_edx = edx, vendor_ecx = ecx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return {};
  return decode_identity(vendor_ebx, vendor_edx, vendor_ecx, eax);
#else
  return {};
#endif
}

// The names HASHRUN_CPU gives the features, one for each field.
struct feature_field {
  std::string_view name;
  bool features::*field;
};

inline constexpr feature_field feature_fields[] = {
    {"sse2", &features::sse2},           {"ssse3", &features::ssse3},
    {"sse41", &features::sse41},         {"sse42", &features::sse42},
    {"pclmul", &features::pclmul},       {"sha", &features::sha},
    {"avx", &features::avx},             {"avx2", &features::avx2},
    {"bmi1", &features::bmi1},           {"bmi2", &features::bmi2},
    {"avx512f", &features::avx512f},     {"avx512vl", &features::avx512vl},
    {"avx512bw", &features::avx512bw},   {"vpclmulqdq", &features::vpclmulqdq},
    {"arm_sha1", &features::arm_sha1},   {"arm_sha2", &features::arm_sha2},
    {"arm_sha512", &features::arm_sha512},
};

// A set of features, one bit for each entry of feature_fields in its order.
using feature_mask = std::uint32_t;
inline constexpr feature_mask all_features =
    (feature_mask{1} << (sizeof feature_fields / sizeof feature_fields[0])) - 1;

// Which features need which, so that a masked feature takes with it what
// builds on it, as on a processor that really lacks it:
//   sse2 -> ssse3 -> sse41 -> sse42   each SSE extension adds to the one
//                                     before; SSSE3 stands for SSE3 too
//   sse2 -> pclmul, sha               instructions on the XMM registers
//   sse2 -> avx                       XCR0 cannot enable the YMM state
//                                     without the SSE state (Intel SDM
//                                     vol. 1, 13.3)
//   avx -> avx2 -> avx512f            AVX2 widens AVX's integer forms; every
//                                     AVX-512 processor has AVX2, and XCR0
//                                     cannot enable the opmask and ZMM state
//                                     without the YMM state (13.3)
//   avx512f -> avx512vl, avx512bw     extensions of the foundation
//                                     (vol. 1, 15.2)
//   avx, pclmul -> vpclmulqdq         the VEX and EVEX forms of PCLMULQDQ
//   arm_sha2 -> arm_sha512            one field of ID_AA64ISAR0_EL1 (SHA2)
//                                     reports both, SHA512 as its higher value
// BMI1, BMI2 and the Arm SHA1 instructions need nothing the list names.
struct feature_dependency {
  std::string_view needed;
  std::string_view needer;
};

inline constexpr feature_dependency feature_dependencies[] = {
    {"sse2", "ssse3"},       {"ssse3", "sse41"},      {"sse41", "sse42"},
    {"sse2", "pclmul"},      {"sse2", "sha"},         {"sse2", "avx"},
    {"avx", "avx2"},         {"avx2", "avx512f"},     {"avx512f", "avx512vl"},
    {"avx512f", "avx512bw"}, {"avx", "vpclmulqdq"},   {"pclmul", "vpclmulqdq"},
    {"arm_sha2", "arm_sha512"},
};

// Whether the `n` characters at `a` spell `b`, in any case. A module links
// no C++ library: only what compiles inline is used here, no call that
// could throw (such as string_view's substr).
constexpr bool same_name(const char* a, std::size_t n, std::string_view b) {
  if (n != b.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// The bit of the feature named by the `n` characters at `name`, or 0 for a
// name that is none.
constexpr feature_mask feature_bit(const char* name, std::size_t n) {
  feature_mask bit = 1;
  for (const auto& f : feature_fields) {
    if (same_name(name, n, f.name)) return bit;
    bit <<= 1;
  }
  return 0;
}
constexpr feature_mask feature_bit(std::string_view name) {
  return feature_bit(name.data(), name.size());
}

// `masked` and every feature that depends on one of them.
constexpr feature_mask mask_closure(feature_mask masked) {
  for (feature_mask before = 0; before != masked;) {
    before = masked;
    for (const auto& d : feature_dependencies)
      if (masked & feature_bit(d.needed)) masked |= feature_bit(d.needer);
  }
  return masked;
}

// The features a HASHRUN_CPU value masks, with those that depend on them.
constexpr feature_mask parse_cpu_mask(const char* text) {
  feature_mask masked = 0;
  while (*text != '\0') {
    std::size_t n = 0;
    while (text[n] != '\0' && text[n] != ',') ++n;
    if (same_name(text, n, "portable") || same_name(text, n, "-all"))
      masked = all_features;
    else if (n > 1 && text[0] == '-')
      masked |= feature_bit(text + 1, n - 1);
    text += n;
    if (*text == ',') ++text;
  }
  return mask_closure(masked);
}

constexpr features apply_mask(features f, feature_mask masked) {
  feature_mask bit = 1;
  for (const auto& field : feature_fields) {
    if (masked & bit) f.*field.field = false;
    bit <<= 1;
  }
  return f;
}

// The features, detected on first use and kept, less those HASHRUN_CPU masks. The cache is constant-
// initialised, so a module needs no C++ runtime support for a guarded
// static; detection is idempotent, and a module's entries are not called from
// two threads at once.
inline features cpu() {
  static features cached;
  static bool known = false;
  if (!known) {
    const char* mask = std::getenv("HASHRUN_CPU");
    cached = apply_mask(detect(), mask != nullptr ? parse_cpu_mask(mask) : 0);
    known = true;
  }
  return cached;
}

}  // namespace hashrun_cpu
