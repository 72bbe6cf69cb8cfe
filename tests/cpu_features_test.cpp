// The processor features the modules choose their block steps by: the
// decoding of the CPUID words and XCR0, and of the 64-bit Arm AT_HWCAP word,
// and the running x86 processor's features against what the kernel reports
// in /proc/cpuinfo; and the masks HASHRUN_CPU sets.
#include "cpu_features.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace {

using hashrun_cpu::cpuid_words;
using hashrun_cpu::decode;
using hashrun_cpu::features;

// CPUID leaf 1 ECX and EDX, and leaf 7 EBX bits, and XCR0's SSE and YMM
// state bits.
constexpr unsigned ssse3 = 1u << 9, sse41 = 1u << 19, osxsave = 1u << 27, avx = 1u << 28;
constexpr unsigned pclmul = 1u << 1, sse42 = 1u << 20, sse2 = 1u << 26;  // sse2 in EDX
constexpr unsigned bmi1 = 1u << 3, avx2 = 1u << 5, bmi2 = 1u << 8, sha = 1u << 29;
constexpr unsigned long long sse_and_ymm = 0x7, sse_only = 0x3;

struct decode_case {
  const char* name;
  cpuid_words words;
  features expected;  // sse41, ssse3, sha, avx2, bmi1, bmi2, sse2, sse42, pclmul, avx
};

const decode_case decode_cases[] = {
    {"nothing", {}, {}},
    {"everything", {ssse3 | sse41 | osxsave | avx, true, bmi1 | avx2 | bmi2 | sha, sse_and_ymm},
     {true, true, true, true, true, true, false, false, false, true}},
    {"each_bit_alone_ssse3", {ssse3, false, 0, 0}, {false, true, false, false, false, false}},
    {"each_bit_alone_sse41", {sse41, false, 0, 0}, {true, false, false, false, false, false}},
    {"each_bit_alone_sha", {0, true, sha, 0}, {false, false, true, false, false, false}},
    {"each_bit_alone_bmi1", {0, true, bmi1, 0}, {false, false, false, false, true, false}},
    {"each_bit_alone_bmi2", {0, true, bmi2, 0}, {false, false, false, false, false, true}},
    {"each_bit_alone_sse2", {0, false, 0, 0, sse2},
     {false, false, false, false, false, false, true, false, false}},
    {"each_bit_alone_sse42", {sse42, false, 0, 0},
     {false, false, false, false, false, false, false, true, false}},
    {"each_bit_alone_pclmul", {pclmul, false, 0, 0},
     {false, false, false, false, false, false, false, false, true}},
    {"leaf_7_missing", {ssse3 | sse41, false, bmi1 | avx2 | bmi2 | sha, 0},
     {true, true, false, false, false, false}},
    {"avx2_with_ymm_state", {osxsave | avx, true, avx2, sse_and_ymm},
     {false, false, false, true, false, false, false, false, false, true}},
    {"avx_with_ymm_state", {osxsave | avx, false, 0, sse_and_ymm},
     {false, false, false, false, false, false, false, false, false, true}},
    {"avx_without_ymm_state", {osxsave | avx, false, 0, sse_only}, {}},
    // The processor has AVX2 but the OS does not save the YMM registers:
    // using them would fault or lose state.
    {"avx2_without_ymm_state", {osxsave | avx, true, avx2, sse_only}, {}},
    {"avx2_without_osxsave", {avx, true, avx2, sse_and_ymm}, {}},
    {"avx2_without_avx", {osxsave, true, avx2, sse_and_ymm}, {}},
    // XSAVE enabled but the SSE state not saved: no SSE-based extension.
    {"sse_state_off", {ssse3 | sse41 | sse42 | pclmul | osxsave, true, sha, 0, sse2}, {}},
};

void expect_features(const features& got, const features& expected) {
  EXPECT_EQ(got.sse41, expected.sse41) << "SSE4.1";
  EXPECT_EQ(got.ssse3, expected.ssse3) << "SSSE3";
  EXPECT_EQ(got.sha, expected.sha) << "SHA";
  EXPECT_EQ(got.avx2, expected.avx2) << "AVX2";
  EXPECT_EQ(got.bmi1, expected.bmi1) << "BMI1";
  EXPECT_EQ(got.bmi2, expected.bmi2) << "BMI2";
  EXPECT_EQ(got.sse2, expected.sse2) << "SSE2";
  EXPECT_EQ(got.sse42, expected.sse42) << "SSE4.2";
  EXPECT_EQ(got.pclmul, expected.pclmul) << "PCLMULQDQ";
  EXPECT_EQ(got.avx, expected.avx) << "AVX";
  EXPECT_EQ(got.avx512f, expected.avx512f) << "AVX-512F";
  EXPECT_EQ(got.avx512vl, expected.avx512vl) << "AVX-512VL";
  EXPECT_EQ(got.avx512bw, expected.avx512bw) << "AVX-512BW";
  EXPECT_EQ(got.vpclmulqdq, expected.vpclmulqdq) << "VPCLMULQDQ";
  EXPECT_EQ(got.arm_sha1, expected.arm_sha1) << "Arm SHA1";
  EXPECT_EQ(got.arm_sha2, expected.arm_sha2) << "Arm SHA2";
  EXPECT_EQ(got.arm_sha512, expected.arm_sha512) << "Arm SHA512";
}

features arm(bool sha1, bool sha2, bool sha512) {
  features f;
  f.arm_sha1 = sha1;
  f.arm_sha2 = sha2;
  f.arm_sha512 = sha512;
  return f;
}

// AT_HWCAP words as qemu-aarch64 7.2 reports them for its CPU models, and
// single bits: HWCAP_SHA1 is bit 5, HWCAP_SHA2 bit 6, HWCAP_SHA512 bit 21.
TEST(cpu_features, decode_hwcap) {
  const std::pair<unsigned long, features> cases[] = {
      {0x3, arm(false, false, false)},          // FP and Advanced SIMD only
      {0x8fb, arm(true, true, false)},          // Cortex-A53, -A57, -A72: Armv8.0 crypto
      {0x415ffb, arm(true, true, false)},       // A64FX: SVE, no SHA-512
      {0xecfffffb, arm(true, true, true)},      // qemu's "max"
      {1ul << 5, arm(true, false, false)},
      {1ul << 6, arm(false, true, false)},
      {1ul << 21, arm(false, false, true)},
      {0xffffffff & ~(1ul << 5 | 1ul << 6 | 1ul << 21), arm(false, false, false)},
  };
  for (const auto& [hwcap, expected] : cases) {
    SCOPED_TRACE(testing::Message() << "AT_HWCAP " << std::hex << hwcap);
    expect_features(hashrun_cpu::decode_hwcap(hwcap), expected);
  }
}

features avx512(bool f, bool vl, bool bw, bool vpclmul) {
  features out;
  out.avx = true;
  out.avx512f = f;
  out.avx512vl = vl;
  out.avx512bw = bw;
  out.vpclmulqdq = vpclmul;
  return out;
}

// Leaf 7 EBX bits 16 (F), 30 (BW), 31 (VL), ECX bit 10 (VPCLMULQDQ), and
// XCR0 bits 5 to 7 (opmask, ZMM0-15 upper halves, ZMM16-31).
TEST(cpu_features, decode_avx512) {
  constexpr unsigned f = 1u << 16, bw = 1u << 30, vl = 1u << 31, vpclmul = 1u << 10;
  constexpr unsigned long long zmm = 0xe7, no_hi16 = 0x67;
  const std::pair<cpuid_words, features> cases[] = {
      {{osxsave | avx, true, f | bw | vl, zmm, 0, vpclmul}, avx512(true, true, true, true)},
      {{osxsave | avx, true, f, zmm, 0, 0}, avx512(true, false, false, false)},
      // VL and BW extend the foundation: without F they count for nothing.
      {{osxsave | avx, true, bw | vl, zmm, 0, 0}, avx512(false, false, false, false)},
      // The OS saves YMM but not ZMM16-31: no AVX-512, VPCLMULQDQ's VEX form stays.
      {{osxsave | avx, true, f | bw | vl, no_hi16, 0, vpclmul}, avx512(false, false, false, true)},
      {{osxsave | avx, true, f | bw | vl, sse_and_ymm, 0, 0}, avx512(false, false, false, false)},
  };
  for (const auto& [words, expected] : cases) {
    SCOPED_TRACE(testing::Message() << "EBX " << std::hex << words.leaf7_ebx << " XCR0 " << words.xcr0);
    expect_features(decode(words), expected);
  }
}

// CPUID leaf 0's vendor words and leaf 1 EAX as two processors report them.
TEST(cpu_features, decode_identity) {
  // "AuthenticAMD": EBX "Auth", EDX "enti", ECX "cAMD". Family 23 model 1
  // (EAX 0x00800f12: base family 15 plus extended family 8) and family 26
  // model 2 (0x00b00f21: extended family 11).
  const auto zen = hashrun_cpu::decode_identity(0x68747541, 0x69746e65, 0x444d4163, 0x00800f12);
  EXPECT_STREQ(zen.vendor, "AuthenticAMD");
  EXPECT_EQ(zen.family, 23u);
  EXPECT_EQ(zen.model, 1u);
  const auto zen5 = hashrun_cpu::decode_identity(0x68747541, 0x69746e65, 0x444d4163, 0x00b00f21);
  EXPECT_EQ(zen5.family, 26u);
  EXPECT_EQ(zen5.model, 2u);
  // "GenuineIntel", family 6 model 0x55 (EAX 0x00050654): the extended model counts for family 6.
  const auto intel = hashrun_cpu::decode_identity(0x756e6547, 0x49656e69, 0x6c65746e, 0x00050654);
  EXPECT_STREQ(intel.vendor, "GenuineIntel");
  EXPECT_EQ(intel.family, 6u);
  EXPECT_EQ(intel.model, 0x55u);
}

TEST(cpu_features, decode) {
  for (const auto& c : decode_cases) {
    SCOPED_TRACE(c.name);
    expect_features(decode(c.words), c.expected);
  }
}

// The names of the features a mask holds, in the order of feature_fields.
std::string mask_names(hashrun_cpu::feature_mask mask) {
  std::string names;
  for (const auto& f : hashrun_cpu::feature_fields)
    if (mask & hashrun_cpu::feature_bit(f.name)) {
      if (!names.empty()) names += ' ';
      names += f.name;
    }
  return names;
}

// Each HASHRUN_CPU value and the features it takes away: what it names and
// everything that depends on that, and nothing for what names no feature.
TEST(cpu_features, mask_and_its_dependants) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"-avx512bw", "avx512bw"},
      {"-avx512f", "avx512f avx512vl avx512bw"},
      {"-avx2", "avx2 avx512f avx512vl avx512bw"},
      {"-avx", "avx avx2 avx512f avx512vl avx512bw vpclmulqdq"},
      {"-pclmul", "pclmul vpclmulqdq"},
      {"-sse42", "sse42"},
      {"-ssse3", "ssse3 sse41 sse42"},
      {"-sse2",
       "sse2 ssse3 sse41 sse42 pclmul sha avx avx2 avx512f avx512vl avx512bw vpclmulqdq"},
      {"-sha", "sha"},
      {"-bmi2", "bmi2"},
      {"-arm_sha2", "arm_sha2 arm_sha512"},
      {"-avx512f,-sha", "sha avx512f avx512vl avx512bw"},
      {"-AVX2", "avx2 avx512f avx512vl avx512bw"},
      // Names of no feature, items without "-" (a mask never adds a
      // feature) and empty items change nothing.
      {"-avx3,avx2,-,,-sse4.2,sse2", ""},
      {"-vpclmulqdq,-nothing", "vpclmulqdq"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(testing::Message() << "HASHRUN_CPU=" << text);
    EXPECT_EQ(mask_names(hashrun_cpu::parse_cpu_mask(text)), expected);
  }
  for (const char* everything : {"portable", "-all", "-sha,portable", "PORTABLE"}) {
    SCOPED_TRACE(everything);
    EXPECT_EQ(hashrun_cpu::parse_cpu_mask(everything), hashrun_cpu::all_features);
  }
}

// A mask clears exactly its features' fields: a processor with all of them
// keeps the others.
TEST(cpu_features, apply_mask_clears_the_masked_fields) {
  features all;
  for (const auto& f : hashrun_cpu::feature_fields) all.*f.field = true;
  features expected = all;
  expected.avx2 = expected.avx512f = expected.avx512vl = expected.avx512bw = false;
  expect_features(hashrun_cpu::apply_mask(all, hashrun_cpu::parse_cpu_mask("-avx2")), expected);
  expect_features(hashrun_cpu::apply_mask(all, hashrun_cpu::all_features), features{});
  expect_features(hashrun_cpu::apply_mask(all, 0), all);
}

#if defined(__x86_64__) || defined(__i386__)
// The flags of the first processor in /proc/cpuinfo; empty where there are
// none to read.
std::set<std::string> cpuinfo_flags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string flag; words >> flag;) flags.insert(flag);
    return flags;
  }
  return {};
}
#endif

// The kernel lists a flag only where the processor has the feature and the
// kernel lets programs use it (it drops AVX and AVX2 when it does not save YMM).
TEST(cpu_features, running_processor_matches_the_kernels_flags) {
#if defined(__x86_64__) || defined(__i386__)
  const auto flags = cpuinfo_flags();
  if (flags.empty()) GTEST_SKIP() << "/proc/cpuinfo lists no flags here";
  features expected;
  expected.sse41 = flags.count("sse4_1") != 0;
  expected.ssse3 = flags.count("ssse3") != 0;
  expected.sha = flags.count("sha_ni") != 0;
  expected.avx2 = flags.count("avx2") != 0;
  expected.bmi1 = flags.count("bmi1") != 0;
  expected.bmi2 = flags.count("bmi2") != 0;
  expected.sse2 = flags.count("sse2") != 0;
  expected.sse42 = flags.count("sse4_2") != 0;
  expected.pclmul = flags.count("pclmulqdq") != 0;
  expected.avx = flags.count("avx") != 0;
  expected.avx512f = flags.count("avx512f") != 0;
  expected.avx512vl = flags.count("avx512vl") != 0;
  expected.avx512bw = flags.count("avx512bw") != 0;
  expected.vpclmulqdq = flags.count("vpclmulqdq") != 0;
  expect_features(hashrun_cpu::detect(), expected);
#else
  GTEST_SKIP() << "no x86 processor: every feature query answers false";
#endif
}

// The kernel prints the same family and model, combined the same way.
TEST(cpu_features, running_processor_identity_matches_the_kernel) {
#if defined(__x86_64__) || defined(__i386__)
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, vendor;
  long family = -1, model = -1;
  while (std::getline(cpuinfo, line) && (vendor.empty() || family < 0 || model < 0)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
    const std::string value = line.substr(colon + 1 + (colon + 1 < line.size()));
    if (key == "vendor_id") vendor = value;
    if (key == "cpu family") family = std::stol(value);
    if (key == "model") model = std::stol(value);
  }
  if (vendor.empty() || family < 0 || model < 0) GTEST_SKIP() << "/proc/cpuinfo names no processor here";
  const auto id = hashrun_cpu::detect_identity();
  EXPECT_EQ(id.vendor, vendor);
  EXPECT_EQ(id.family, static_cast<unsigned long>(family));
  EXPECT_EQ(id.model, static_cast<unsigned long>(model));
#else
  GTEST_SKIP() << "no x86 processor: CPUID names nothing";
#endif
}

}  // namespace
