// BLAKE2s from the inside: the RFC 7693 example and known answers through
// the routines, the last-block rule at block boundaries, the byte count and
// its carry, keys and shorter digests, the wipe after the final step, and
// the high word of the count in the vector steps; the steps are registered
// for the tests of support/block_step_tests.cpp.
#include "blake2s.hpp"
#include "vector_chains.hpp"
#include "support/block_steps.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

using namespace test_support;

std::string blake2s_hex(const bytes& message, std::size_t outlen = 32, const bytes& key = {},
                        std::size_t piece = 0) {
  blake2s_ctx ctx;
  EXPECT_EQ(blake2s_init(&ctx, outlen, key.empty() ? nullptr : key.data(), key.size()), 0);
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    blake2s_update(&ctx, message.data() + at, std::min(piece, message.size() - at));
  std::uint8_t digest[32];
  blake2s_final(&ctx, digest);
  return to_upper_hex(digest, outlen);
}

bytes pattern(std::size_t n) {
  bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

// Digests of pattern(n) from an independent implementation (Python's
// hashlib). A message of whole blocks must end with its last block
// compressed as the final one, never with an extra block of zeros.
const std::pair<std::size_t, const char*> boundary_cases[] = {
    {63, "DE27DF0E375D83C49F1AF9CA8270F9F2FE7B70BF800FC01672DB0E9746021EBF"},
    {64, "5377E4FF957BDA4D4535F4879876B71A61056C4CEC31E78397C66EC47A86A130"},
    {65, "19B1B26FBA093F4A670D8913E1B71CBB2916DFA701018CC6B05785C966593374"},
    {128, "83470C75AFA23D90CD7659906E4B47DAA278131FBB225241DD37A40FD5355AC7"},
    {129, "26FD8892AB0A5F12D4ACBFF1EFD7DCD92B99E2D377F888F07E3CB81B232B11CF"},
    {256, "080C6DA49F3EF891DFBF1ABDFE224490E30AFBAD3A24E4E689FD13E4A13DE241"},
};

TEST(blake2s, rfc_7693_appendix_b_example) {
  EXPECT_EQ(blake2s_hex({'a', 'b', 'c'}),
            "508C5E8C327C14E2E1A72BA34EEB452F37458B209ED63A294D999B4C86675982");
}

TEST(blake2s, lengths_at_block_boundaries_end_in_one_final_block) {
  for (auto [n, expected] : boundary_cases)
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{50}})
      EXPECT_EQ(blake2s_hex(pattern(n), 32, {}, piece), expected) << n << " in pieces of " << piece;
}

TEST(blake2s, byte_count_carries_into_its_high_word) {
  blake2s_ctx ctx;
  blake2s_init(&ctx, 32, nullptr, 0);
  const bytes message = pattern(65);
  blake2s_update(&ctx, message.data(), 64);
  EXPECT_EQ(ctx.c, 64u);  // a full block waits until more bytes come
  EXPECT_EQ(ctx.t[0], 0u);
  ctx.t[0] = 0xFFFFFFFFu - 63;  // as if 2^32 - 128 bytes had gone before
  blake2s_update(&ctx, message.data() + 64, 1);
  EXPECT_EQ(ctx.t[0], 0u);
  EXPECT_EQ(ctx.t[1], 1u);
  EXPECT_EQ(ctx.c, 1u);
}

TEST(blake2s, keys_and_shorter_digests_set_the_parameter_block) {
  // From Python's hashlib; the first is also the first keyed answer of the
  // BLAKE2 reference test vectors (key 00..1F, empty message).
  bytes key32(32);
  for (std::size_t i = 0; i < 32; ++i) key32[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(blake2s_hex({}, 32, key32),
            "48A8997DA407876B3D79C0D92325AD3B89CBB754D86AB71AEE047AD345FD2C49");
  EXPECT_EQ(blake2s_hex({'a', 'b', 'c'}, 32, key32),
            "A281F725754969A702F6FE36FC591B7DEF866E4B70173ECE402FC01C064D6B65");
  EXPECT_EQ(blake2s_hex({'a', 'b', 'c'}, 16, {'k', 'e', 'y'}), "94FDF6F35B9999920DCDCAEE361AD435");
  EXPECT_EQ(blake2s_hex({'a', 'b', 'c'}, 20), "5AE3B99BE29B01834C3B508521EDE60438F8DE17");
  EXPECT_EQ(blake2s_hex({'a', 'b', 'c'}, 1), "0D");
}

TEST(blake2s, init_refuses_parameters_out_of_range_and_leaves_the_context) {
  blake2s_ctx ctx, before;
  std::memset(&ctx, 0x33, sizeof ctx);
  before = ctx;
  const std::uint8_t key[33] = {};
  EXPECT_EQ(blake2s_init(&ctx, 0, nullptr, 0), -1);
  EXPECT_EQ(blake2s_init(&ctx, 33, nullptr, 0), -1);
  EXPECT_EQ(blake2s_init(&ctx, 32, key, 33), -1);
  EXPECT_EQ(blake2s_init(&ctx, 32, nullptr, 1), -1);
  EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
}

TEST(blake2s, final_wipes_the_context_and_a_wiped_context_writes_nothing) {
  blake2s_ctx ctx;
  blake2s_init(&ctx, 32, nullptr, 0);
  blake2s_update(&ctx, "abc", 3);
  std::uint8_t digest[32];
  blake2s_final(&ctx, digest);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&ctx);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof ctx, [](std::uint8_t b) { return b == 0; }));
  std::memset(digest, 0xEE, sizeof digest);
  blake2s_final(&ctx, digest);
  EXPECT_TRUE(std::all_of(digest, digest + 32, [](std::uint8_t b) { return b == 0xEE; }));
}

// The steps in the order the method prefers them: AVX-512VL, AVX, SSE4.1;
// on a processor whose vector chains are slow the portable step is chosen
// over all of them.
const bool blake2s_steps_registered = register_block_steps([] {
  auto family = block_steps_of(
      "blake2s", blake2s_compress_step,
      {{"portable", blake2s_compress_portable, true},
#if defined(HASHRUN_BLAKE2S_HAVE_AVX)
       {"sse41", blake2s_compress_sse41, blake2s_sse41_usable()},
       {"avx", blake2s_compress_avx, blake2s_avx_usable()},
#endif
#if defined(HASHRUN_BLAKE2S_HAVE_AVX512VL)
       {"avx512vl", blake2s_compress_avx512vl, blake2s_avx512vl_usable()},
#endif
      },
      {{"blake2s", [](const bytes& m, std::size_t piece) { return blake2s_hex(m, 32, {}, piece); }}});
  if (hashrun_cpu::vector_chains_slow(hashrun_cpu::cpu_identity())) family.chosen = "portable";
  return family;
}());

// The choice on the processors measured (docs/performance.md, "Step speeds
// by CPU") and on kinds not measured, whatever this build has: on AMD
// family 23 model 1 the AVX step, as before there was an AVX-512 step.
TEST(blake2s_step_choice, follows_the_processor_model_and_its_features) {
  hashrun_cpu::features avx2_only, avx512, sse41_only;
  avx2_only.avx = avx2_only.avx2 = avx2_only.sse41 = true;
  avx512 = avx2_only;
  avx512.avx512f = avx512.avx512vl = avx512.avx512bw = true;
  sse41_only.sse41 = true;
  // CPUID leaf 0 EBX, EDX, ECX and leaf 1 EAX of each processor.
  const auto zen1 = hashrun_cpu::decode_identity(0x68747541, 0x69746e65, 0x444d4163, 0x00800f12);
  const auto zen5 = hashrun_cpu::decode_identity(0x68747541, 0x69746e65, 0x444d4163, 0x00b00f21);
  const auto skylake_sp =
      hashrun_cpu::decode_identity(0x756e6547, 0x49656e69, 0x6c65746e, 0x00050654);
  blake2s_compress_fn sse41 = blake2s_compress_portable, avx = blake2s_compress_portable;
  blake2s_compress_fn avx512vl = blake2s_compress_portable;
#if defined(HASHRUN_BLAKE2S_HAVE_SSE41)
  sse41 = avx = avx512vl = blake2s_compress_sse41;
#endif
#if defined(HASHRUN_BLAKE2S_HAVE_AVX)
  avx = avx512vl = blake2s_compress_avx;
#endif
#if defined(HASHRUN_BLAKE2S_HAVE_AVX512VL)
  avx512vl = blake2s_compress_avx512vl;
#endif
  const struct {
    const char* name;
    hashrun_cpu::features f;
    hashrun_cpu::identity id;
    blake2s_compress_fn expected;
  } cases[] = {
      {"AMD family 23 model 1", avx2_only, zen1, avx},
      {"AMD family 26 model 2", avx512, zen5, blake2s_compress_portable},
      {"Intel family 6 model 85", avx512, skylake_sp, avx512vl},
      {"SSE4.1 alone", sse41_only, skylake_sp, sse41},
      {"no CPUID", {}, {}, blake2s_compress_portable},
  };
  for (const auto& c : cases) EXPECT_EQ(blake2s_step_for(c.f, c.id), c.expected) << c.name;
}

#if defined(HASHRUN_BLAKE2S_HAVE_AVX)
// The high word of the byte count and the last-block flag, which no message
// of a test's size reaches, go into every step alike.
TEST(blake2s_compress_steps, the_count_high_word_reaches_the_vector_steps) {
  const std::pair<blake2s_compress_fn, bool> steps[] = {
      {blake2s_compress_sse41, blake2s_sse41_usable()},
      {blake2s_compress_avx, blake2s_avx_usable()},
#if defined(HASHRUN_BLAKE2S_HAVE_AVX512VL)
      {blake2s_compress_avx512vl, blake2s_avx512vl_usable()},
#endif
  };
  std::mt19937 generator(21);
  std::uint8_t block[64];
  for (auto [step, usable] : steps) {
    if (!usable) continue;
    for (int n = 0; n < 50; ++n) {
      std::uint32_t expected[8], got[8];
      const std::uint32_t t[2] = {static_cast<std::uint32_t>(generator()),
                                  static_cast<std::uint32_t>(generator())};
      for (auto& w : expected) w = static_cast<std::uint32_t>(generator());
      for (auto& b : block) b = static_cast<std::uint8_t>(generator());
      std::memcpy(got, expected, sizeof got);
      blake2s_compress_portable(expected, block, t, n % 2 == 1);
      step(got, block, t, n % 2 == 1);
      ASSERT_EQ(std::memcmp(expected, got, sizeof got), 0) << "block " << n;
    }
  }
}
#endif

}  // namespace
