// The processor features the modules choose their block steps by: the
// decoding of the CPUID words and XCR0, and the running processor's
// features against what the kernel reports in /proc/cpuinfo.
#include "cpu_features.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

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
}

TEST(cpu_features, decode) {
  for (const auto& c : decode_cases) {
    SCOPED_TRACE(c.name);
    expect_features(decode(c.words), c.expected);
  }
}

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
  expect_features(hashrun_cpu::detect(), expected);
#else
  GTEST_SKIP() << "no x86 processor: every feature query answers false";
#endif
}

}  // namespace
