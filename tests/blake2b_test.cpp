// BLAKE2b from the inside: the RFC 7693 example and known answers through
// the routines, the last-block rule at block boundaries, the byte count and
// its carry, keys and shorter digests, the wipe after the final step, and
// the high word of the count in the accelerated step; the steps are
// registered for the tests of support/block_step_tests.cpp.
#include "blake2b.hpp"
#include "vector_chains.hpp"
#include "support/block_steps.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace test_support;

std::string blake2b_hex(const bytes& message, std::size_t outlen = 64, const bytes& key = {},
                        std::size_t piece = 0) {
  blake2b_ctx ctx;
  EXPECT_EQ(blake2b_init(&ctx, outlen, key.empty() ? nullptr : key.data(), key.size()), 0);
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    blake2b_update(&ctx, message.data() + at, std::min(piece, message.size() - at));
  std::uint8_t digest[64];
  blake2b_final(&ctx, digest);
  return to_upper_hex(digest, outlen);
}

bytes pattern(std::size_t n) {
  bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

TEST(blake2b, rfc_7693_appendix_a_example) {
  EXPECT_EQ(blake2b_hex({'a', 'b', 'c'}),
            "BA80A53F981C4D0D6A2797B69F12F6E94C212F14685AC4B74B12BB6FDBFFA2D1"
            "7D87C5392AAB792DC252D5DE4533CC9518D38AA8DBF1925AB92386EDD4009923");
}

TEST(blake2b, known_answers_in_one_call_and_in_pieces) {
  for (const auto& ka : read_known_answers(test_data_dir() + "/blake2b.txt")) {
    EXPECT_EQ(blake2b_hex(ka.message), ka.digest) << ka.message.size();
    EXPECT_EQ(blake2b_hex(ka.message, 64, {}, 1), ka.digest) << ka.message.size();
  }
}

TEST(blake2b, lengths_at_block_boundaries_end_in_one_final_block) {
  // Digests from an independent implementation (Python's hashlib). A
  // message of whole blocks must end with its last block compressed as the
  // final one, never with an extra block of zeros.
  const std::pair<std::size_t, const char*> cases[] = {
      {127, "71546BBF9110AD184CC60F2EB120FCFD9B4DBBCA7A7F1270045B8A23A6A4F433"
            "0F65C1F030DD2F5FABC6C57617242C37CF427BD90407FAC5B9DEFFD3AE888C39"},
      {128, "2D9E329F42AFA3601D646692B81C13E87FCAFF5BF15972E9813D7373CB6D181F"
            "9599F4D513D4AF4FD6EBD37497ACEB29ABA5EE23ED764D8510B552BD088814FB"},
      {129, "47889DF9EB4D717AFC5019DF5C6A83DF00A0B8677395E078CD5778ACE0F338A6"
            "18E68B7D9AFB065D9E6A01CCD31D109447E7FAE771C3EE3E105709194122BA2B"},
      {256, "91019C558584980249CA43ECEED27E19F1C3C24161B93EED1EEE2A6A774F60BF"
            "8A81B43750870BEE1698FEAC9C5336AE4D5C842E7EAD159BF3916387E8DED9AE"},
      {257, "9F1975EFCA45E7B74B020975D4D2C22802906ED8BFEFCA51AC497BD23147FC8F"
            "303890D8E5471AB6CAAA02362E831A9E8D3435279912CCD4842C7806B096C348"},
  };
  for (auto [n, expected] : cases) {
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{128}, std::size_t{100}})
      EXPECT_EQ(blake2b_hex(pattern(n), 64, {}, piece), expected) << n << " in pieces of " << piece;
  }
}

TEST(blake2b, a_full_block_waits_in_the_buffer_until_more_bytes_come) {
  blake2b_ctx ctx;
  blake2b_init(&ctx, 64, nullptr, 0);
  const bytes message = pattern(129);
  blake2b_update(&ctx, message.data(), 128);
  EXPECT_EQ(ctx.c, 128u);
  EXPECT_EQ(ctx.t[0], 0u);
  blake2b_update(&ctx, message.data() + 128, 1);
  EXPECT_EQ(ctx.c, 1u);
  EXPECT_EQ(ctx.t[0], 128u);
}

TEST(blake2b, byte_count_carries_into_its_high_word) {
  blake2b_ctx ctx;
  blake2b_init(&ctx, 64, nullptr, 0);
  const bytes message = pattern(129);
  blake2b_update(&ctx, message.data(), 128);
  ctx.t[0] = ~std::uint64_t{0} - 127;  // as if 2^64 - 256 bytes had gone before
  blake2b_update(&ctx, message.data() + 128, 1);
  EXPECT_EQ(ctx.t[0], 0u);
  EXPECT_EQ(ctx.t[1], 1u);
}

TEST(blake2b, keys_and_shorter_digests_set_the_parameter_block) {
  // From Python's hashlib; the first is also the first keyed answer of the
  // BLAKE2 reference test vectors (key 00..3F, empty message).
  bytes key64(64);
  for (std::size_t i = 0; i < 64; ++i) key64[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(blake2b_hex({}, 64, key64),
            "10EBB67700B1868EFB4417987ACF4690AE9D972FB7A590C2F02871799AAA4786"
            "B5E996E8F0F4EB981FC214B005F42D2FF4233499391653DF7AEFCBC13FC51568");
  EXPECT_EQ(blake2b_hex({'a', 'b', 'c'}, 64, key64),
            "06BBC3DEDF13A31139498655251B7588CCD3BB5AAA071B2D44D8E0A04095579E"
            "D590FBFDCF941F4370CE5CE623624E7A76D33E7A8109DCDA9B57D72F8F8EFA51");
  EXPECT_EQ(blake2b_hex({'a', 'b', 'c'}, 32, {'k', 'e', 'y'}),
            "0330531D097355A3F72E80D55C1245CCF79F1704431C6E3887938320442C23C0");
  EXPECT_EQ(blake2b_hex({'a', 'b', 'c'}, 20), "384264F676F39536840523F284921CDC68B6846B");
  EXPECT_EQ(blake2b_hex({'a', 'b', 'c'}, 1), "6B");
}

TEST(blake2b, init_refuses_parameters_out_of_range_and_leaves_the_context) {
  blake2b_ctx ctx, before;
  std::memset(&ctx, 0x33, sizeof ctx);
  before = ctx;
  const std::uint8_t key[65] = {};
  EXPECT_EQ(blake2b_init(&ctx, 0, nullptr, 0), -1);
  EXPECT_EQ(blake2b_init(&ctx, 65, nullptr, 0), -1);
  EXPECT_EQ(blake2b_init(&ctx, 64, key, 65), -1);
  EXPECT_EQ(blake2b_init(&ctx, 64, nullptr, 1), -1);
  EXPECT_EQ(blake2b_init(nullptr, 64, nullptr, 0), -1);
  EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
}

TEST(blake2b, final_wipes_the_context_and_a_wiped_context_writes_nothing) {
  blake2b_ctx ctx;
  blake2b_init(&ctx, 64, nullptr, 0);
  blake2b_update(&ctx, "abc", 3);
  std::uint8_t digest[64];
  blake2b_final(&ctx, digest);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&ctx);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof ctx, [](std::uint8_t b) { return b == 0; }));
  std::memset(digest, 0xEE, sizeof digest);
  blake2b_final(&ctx, digest);
  EXPECT_TRUE(std::all_of(digest, digest + 64, [](std::uint8_t b) { return b == 0xEE; }));
}

// On a processor whose vector chains are slow the portable step is chosen
// over the vector ones.
const bool blake2b_steps_registered = register_block_steps([] {
  auto family = block_steps_of(
      "blake2b", blake2b_compress_step,
      {{"portable", blake2b_compress_portable, true},
#if defined(HASHRUN_BLAKE2B_HAVE_AVX2)
       {"avx2", blake2b_compress_avx2, blake2b_avx2_usable()},
#endif
#if defined(HASHRUN_BLAKE2B_HAVE_AVX512VL)
       {"avx512vl", blake2b_compress_avx512vl, blake2b_avx512vl_usable()},
#endif
      },
      {{"blake2b", [](const bytes& m, std::size_t piece) { return blake2b_hex(m, 64, {}, piece); }}});
  if (hashrun_cpu::vector_chains_slow(hashrun_cpu::cpu_identity())) family.chosen = "portable";
  return family;
}());

// The choice on the processors measured (docs/performance.md, "Step speeds
// by CPU") and on kinds not measured, whatever this build has: on AMD
// family 23 model 1 the AVX2 step, as before there was an AVX-512 step.
TEST(blake2b_step_choice, follows_the_processor_model_and_its_features) {
  hashrun_cpu::features avx2_only, avx512, avx512f_alone, sse41_only;
  avx2_only.avx = avx2_only.avx2 = avx2_only.sse41 = true;
  avx512 = avx2_only;
  avx512.avx512f = avx512.avx512vl = avx512.avx512bw = true;
  avx512f_alone = avx2_only;
  avx512f_alone.avx512f = true;
  sse41_only.sse41 = true;
  // CPUID leaf 0 EBX, EDX, ECX and leaf 1 EAX of each processor.
  const auto zen1 = hashrun_cpu::decode_identity(0x68747541, 0x69746e65, 0x444d4163, 0x00800f12);
  const auto zen4 = hashrun_cpu::decode_identity(0x68747541, 0x69746e65, 0x444d4163, 0x00a10f11);
  const auto zen5 = hashrun_cpu::decode_identity(0x68747541, 0x69746e65, 0x444d4163, 0x00b00f21);
  const auto skylake_sp =
      hashrun_cpu::decode_identity(0x756e6547, 0x49656e69, 0x6c65746e, 0x00050654);
  blake2b_compress_fn avx2 = blake2b_compress_portable, avx512vl = blake2b_compress_portable;
#if defined(HASHRUN_BLAKE2B_HAVE_AVX2)
  avx2 = blake2b_compress_avx2;
  avx512vl = avx2;
#endif
#if defined(HASHRUN_BLAKE2B_HAVE_AVX512VL)
  avx512vl = blake2b_compress_avx512vl;
#endif
  const struct {
    const char* name;
    hashrun_cpu::features f;
    hashrun_cpu::identity id;
    blake2b_compress_fn expected;
  } cases[] = {
      {"AMD family 23 model 1", avx2_only, zen1, avx2},
      {"AMD family 26 model 2", avx512, zen5, blake2b_compress_portable},
      {"AMD family 26 without AVX-512", avx2_only, zen5, blake2b_compress_portable},
      {"AMD family 25 model 17", avx512, zen4, avx512vl},
      {"Intel family 6 model 85", avx512, skylake_sp, avx512vl},
      {"AVX-512F without VL", avx512f_alone, skylake_sp, avx2},
      {"no AVX2", sse41_only, skylake_sp, blake2b_compress_portable},
      {"no CPUID", {}, {}, blake2b_compress_portable},
  };
  for (const auto& c : cases) EXPECT_EQ(blake2b_step_for(c.f, c.id), c.expected) << c.name;
  // The identity the module reads for the choice is the running processor's.
  const auto running = hashrun_cpu::detect_identity(), read = hashrun_cpu::cpu_identity();
  EXPECT_STREQ(read.vendor, running.vendor);
  EXPECT_EQ(read.family, running.family);
  EXPECT_EQ(read.model, running.model);
}

// The high word of the byte count and the last-block flag, which no message
// of a test's size reaches, go into every step alike.
TEST(blake2b_compress_steps, the_count_high_word_reaches_the_accelerated_steps) {
  std::vector<blake2b_compress_fn> steps;
#if defined(HASHRUN_BLAKE2B_HAVE_AVX2)
  if (blake2b_avx2_usable()) steps.push_back(blake2b_compress_avx2);
#endif
#if defined(HASHRUN_BLAKE2B_HAVE_AVX512VL)
  if (blake2b_avx512vl_usable()) steps.push_back(blake2b_compress_avx512vl);
#endif
  if (steps.empty()) GTEST_SKIP() << "this processor (or build) has no accelerated step";
  std::mt19937_64 generator(21);
  std::uint8_t block[128];
  for (std::size_t s = 0; s < steps.size(); ++s) {
    for (int n = 0; n < 50; ++n) {
      std::uint64_t expected[8], got[8], t[2] = {generator(), generator()};
      for (auto& w : expected) w = generator();
      for (auto& b : block) b = static_cast<std::uint8_t>(generator());
      std::memcpy(got, expected, sizeof got);
      blake2b_compress_portable(expected, block, t, n % 2 == 1);
      steps[s](got, block, t, n % 2 == 1);
      ASSERT_EQ(std::memcmp(expected, got, sizeof got), 0) << "step " << s << ", block " << n;
    }
  }
}

}  // namespace
