// BLAKE2b and BLAKE2s from the inside, one table over both: the RFC 7693
// examples and known answers through the routines, the last-block rule at
// block boundaries, the byte count and its carry, keys and shorter digests,
// the refusals of init, the wipe after the final step, each method's choice
// of step and the high word of the count in its vector steps; the steps are
// registered for the tests of support/block_step_tests.cpp.
#include "blake2b.hpp"
#include "blake2b_block_steps.hpp"
#include "blake2s.hpp"
#include "blake2s_block_steps.hpp"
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

struct keyed_case {
  const char* message;
  std::size_t outlen;
  const char* key;  // nullptr: the key 00, 01, ... of the method's full length
  const char* digest;
};

struct blake2b_method {
  using ctx_type = blake2b_ctx;
  using word = std::uint64_t;
  static constexpr const char* name = "blake2b";
  static constexpr std::size_t block = 128, length = 64, odd_piece = 100;
  static int init(ctx_type* c, std::size_t n, const void* k, std::size_t kn) {
    return blake2b_init(c, n, k, kn);
  }
  static void update(ctx_type* c, const void* in, std::size_t n) { blake2b_update(c, in, n); }
  static void final(ctx_type* c, std::uint8_t* out) { blake2b_final(c, out); }
  // RFC 7693 appendix A.
  static constexpr const char* abc =
      "BA80A53F981C4D0D6A2797B69F12F6E94C212F14685AC4B74B12BB6FDBFFA2D1"
      "7D87C5392AAB792DC252D5DE4533CC9518D38AA8DBF1925AB92386EDD4009923";
  // Digests of pattern(n) from an independent implementation (Python's hashlib).
  static constexpr std::pair<std::size_t, const char*> boundaries[] = {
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
  // From Python's hashlib; the first is also the first keyed answer of the
  // BLAKE2 reference test vectors (key 00..3F, empty message).
  static constexpr keyed_case keyed[] = {
      {"", 64, nullptr,
       "10EBB67700B1868EFB4417987ACF4690AE9D972FB7A590C2F02871799AAA4786"
       "B5E996E8F0F4EB981FC214B005F42D2FF4233499391653DF7AEFCBC13FC51568"},
      {"abc", 64, nullptr,
       "06BBC3DEDF13A31139498655251B7588CCD3BB5AAA071B2D44D8E0A04095579E"
       "D590FBFDCF941F4370CE5CE623624E7A76D33E7A8109DCDA9B57D72F8F8EFA51"},
      {"abc", 32, "key", "0330531D097355A3F72E80D55C1245CCF79F1704431C6E3887938320442C23C0"},
      {"abc", 20, "", "384264F676F39536840523F284921CDC68B6846B"},
      {"abc", 1, "", "6B"},
  };
};

struct blake2s_method {
  using ctx_type = blake2s_ctx;
  using word = std::uint32_t;
  static constexpr const char* name = "blake2s";
  static constexpr std::size_t block = 64, length = 32, odd_piece = 50;
  static int init(ctx_type* c, std::size_t n, const void* k, std::size_t kn) {
    return blake2s_init(c, n, k, kn);
  }
  static void update(ctx_type* c, const void* in, std::size_t n) { blake2s_update(c, in, n); }
  static void final(ctx_type* c, std::uint8_t* out) { blake2s_final(c, out); }
  // RFC 7693 appendix B.
  static constexpr const char* abc =
      "508C5E8C327C14E2E1A72BA34EEB452F37458B209ED63A294D999B4C86675982";
  static constexpr std::pair<std::size_t, const char*> boundaries[] = {
      {63, "DE27DF0E375D83C49F1AF9CA8270F9F2FE7B70BF800FC01672DB0E9746021EBF"},
      {64, "5377E4FF957BDA4D4535F4879876B71A61056C4CEC31E78397C66EC47A86A130"},
      {65, "19B1B26FBA093F4A670D8913E1B71CBB2916DFA701018CC6B05785C966593374"},
      {128, "83470C75AFA23D90CD7659906E4B47DAA278131FBB225241DD37A40FD5355AC7"},
      {129, "26FD8892AB0A5F12D4ACBFF1EFD7DCD92B99E2D377F888F07E3CB81B232B11CF"},
      {256, "080C6DA49F3EF891DFBF1ABDFE224490E30AFBAD3A24E4E689FD13E4A13DE241"},
  };
  // From Python's hashlib; the first is also the first keyed answer of the
  // BLAKE2 reference test vectors (key 00..1F, empty message).
  static constexpr keyed_case keyed[] = {
      {"", 32, nullptr, "48A8997DA407876B3D79C0D92325AD3B89CBB754D86AB71AEE047AD345FD2C49"},
      {"abc", 32, nullptr, "A281F725754969A702F6FE36FC591B7DEF866E4B70173ECE402FC01C064D6B65"},
      {"abc", 16, "key", "94FDF6F35B9999920DCDCAEE361AD435"},
      {"abc", 20, "", "5AE3B99BE29B01834C3B508521EDE60438F8DE17"},
      {"abc", 1, "", "0D"},
  };
};

template <class M>
std::string blake2_hex(const bytes& message, std::size_t outlen = M::length, const bytes& key = {},
                       std::size_t piece = 0) {
  typename M::ctx_type ctx;
  EXPECT_EQ(M::init(&ctx, outlen, key.empty() ? nullptr : key.data(), key.size()), 0);
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    M::update(&ctx, message.data() + at, std::min(piece, message.size() - at));
  std::uint8_t digest[M::length];
  M::final(&ctx, digest);
  return to_upper_hex(digest, outlen);
}

bytes pattern(std::size_t n) {
  bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

bytes text(const char* s) { return bytes(s, s + std::strlen(s)); }

template <class M>
class blake2 : public ::testing::Test {};

struct method_name {
  template <class M>
  static std::string GetName(int) {
    return M::name;
  }
};

using methods = ::testing::Types<blake2b_method, blake2s_method>;
TYPED_TEST_SUITE(blake2, methods, method_name);

TYPED_TEST(blake2, rfc_7693_example) {
  EXPECT_EQ(blake2_hex<TypeParam>({'a', 'b', 'c'}), TypeParam::abc);
}

TYPED_TEST(blake2, known_answers_in_one_call_and_in_pieces) {
  using M = TypeParam;
  for (const auto& ka : read_known_answers(test_data_dir() + "/" + M::name + ".txt")) {
    EXPECT_EQ(blake2_hex<M>(ka.message), ka.digest) << ka.message.size();
    EXPECT_EQ(blake2_hex<M>(ka.message, M::length, {}, 1), ka.digest) << ka.message.size();
  }
}

TYPED_TEST(blake2, lengths_at_block_boundaries_end_in_one_final_block) {
  // A message of whole blocks must end with its last block compressed as
  // the final one, never with an extra block of zeros.
  using M = TypeParam;
  for (auto [n, expected] : M::boundaries)
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, M::block, M::odd_piece})
      EXPECT_EQ(blake2_hex<M>(pattern(n), M::length, {}, piece), expected)
          << n << " in pieces of " << piece;
}

TYPED_TEST(blake2, a_full_block_waits_in_the_buffer_until_more_bytes_come) {
  using M = TypeParam;
  typename M::ctx_type ctx;
  M::init(&ctx, M::length, nullptr, 0);
  const bytes message = pattern(M::block + 1);
  M::update(&ctx, message.data(), M::block);
  EXPECT_EQ(ctx.c, M::block);
  EXPECT_EQ(ctx.t[0], 0u);
  M::update(&ctx, message.data() + M::block, 1);
  EXPECT_EQ(ctx.c, 1u);
  EXPECT_EQ(ctx.t[0], M::block);
}

TYPED_TEST(blake2, byte_count_carries_into_its_high_word) {
  using M = TypeParam;
  typename M::ctx_type ctx;
  M::init(&ctx, M::length, nullptr, 0);
  const bytes message = pattern(M::block + 1);
  M::update(&ctx, message.data(), M::block);
  // As if 2^64 - 256 (BLAKE2b) or 2^32 - 128 (BLAKE2s) bytes had gone before.
  ctx.t[0] = static_cast<typename M::word>(~typename M::word{0} - (M::block - 1));
  M::update(&ctx, message.data() + M::block, 1);
  EXPECT_EQ(ctx.t[0], 0u);
  EXPECT_EQ(ctx.t[1], 1u);
  EXPECT_EQ(ctx.c, 1u);
}

TYPED_TEST(blake2, keys_and_shorter_digests_set_the_parameter_block) {
  using M = TypeParam;
  bytes full_key(M::length);
  for (std::size_t i = 0; i < M::length; ++i) full_key[i] = static_cast<std::uint8_t>(i);
  for (const auto& c : M::keyed)
    EXPECT_EQ(blake2_hex<M>(text(c.message), c.outlen, c.key ? text(c.key) : full_key), c.digest)
        << c.message << ", " << c.outlen << " bytes";
}

TYPED_TEST(blake2, init_refuses_parameters_out_of_range_and_leaves_the_context) {
  using M = TypeParam;
  typename M::ctx_type ctx, before;
  std::memset(&ctx, 0x33, sizeof ctx);
  before = ctx;
  const std::uint8_t key[M::length + 1] = {};
  EXPECT_EQ(M::init(&ctx, 0, nullptr, 0), -1);
  EXPECT_EQ(M::init(&ctx, M::length + 1, nullptr, 0), -1);
  EXPECT_EQ(M::init(&ctx, M::length, key, M::length + 1), -1);
  EXPECT_EQ(M::init(&ctx, M::length, nullptr, 1), -1);
  EXPECT_EQ(M::init(nullptr, M::length, nullptr, 0), -1);
  EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
}

TYPED_TEST(blake2, final_wipes_the_context_and_a_wiped_context_writes_nothing) {
  using M = TypeParam;
  typename M::ctx_type ctx;
  M::init(&ctx, M::length, nullptr, 0);
  M::update(&ctx, "abc", 3);
  std::uint8_t digest[M::length];
  M::final(&ctx, digest);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&ctx);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof ctx, [](std::uint8_t b) { return b == 0; }));
  std::memset(digest, 0xEE, sizeof digest);
  M::final(&ctx, digest);
  EXPECT_TRUE(std::all_of(digest, digest + M::length, [](std::uint8_t b) { return b == 0xEE; }));
}

// The high word of the byte count and the last-block flag, which no message
// of a test's size reaches, go into every step alike.
template <class Word, std::size_t Block, class Step>
void expect_steps_match_the_portable_one(Step portable, const std::vector<Step>& steps) {
  if (steps.empty()) GTEST_SKIP() << "this processor (or build) has no vector step";
  std::mt19937_64 generator(21);
  std::uint8_t block[Block];
  for (std::size_t s = 0; s < steps.size(); ++s) {
    for (int n = 0; n < 50; ++n) {
      Word expected[8], got[8];
      const Word t[2] = {static_cast<Word>(generator()), static_cast<Word>(generator())};
      for (auto& w : expected) w = static_cast<Word>(generator());
      for (auto& b : block) b = static_cast<std::uint8_t>(generator());
      std::memcpy(got, expected, sizeof got);
      portable(expected, block, t, n % 2 == 1);
      steps[s](got, block, t, n % 2 == 1);
      ASSERT_EQ(std::memcmp(expected, got, sizeof got), 0) << "step " << s << ", block " << n;
    }
  }
}

// CPUID leaf 0 EBX, EDX, ECX and leaf 1 EAX of each processor.
const auto zen1 = hashrun_cpu::decode_identity(0x68747541, 0x69746e65, 0x444d4163, 0x00800f12);
const auto zen4 = hashrun_cpu::decode_identity(0x68747541, 0x69746e65, 0x444d4163, 0x00a10f11);
const auto zen5 = hashrun_cpu::decode_identity(0x68747541, 0x69746e65, 0x444d4163, 0x00b00f21);
const auto skylake_sp = hashrun_cpu::decode_identity(0x756e6547, 0x49656e69, 0x6c65746e, 0x00050654);

struct feature_sets {
  hashrun_cpu::features avx2_only, avx512, avx512f_alone, sse41_only;
  feature_sets() {
    avx2_only.avx = avx2_only.avx2 = avx2_only.sse41 = true;
    avx512 = avx2_only;
    avx512.avx512f = avx512.avx512vl = avx512.avx512bw = true;
    avx512f_alone = avx2_only;
    avx512f_alone.avx512f = true;
    sse41_only.sse41 = true;
  }
};

// ---- BLAKE2b steps

// On a processor whose vector chains are slow the portable step is chosen
// over the vector ones.
const bool blake2b_steps_registered = register_block_steps([] {
  auto family = block_steps_of(
      "blake2b", blake2b_compress_step, blake2b_compress_portable, blake2b_block_steps,
      {{"blake2b", [](const bytes& m, std::size_t piece) {
          return blake2_hex<blake2b_method>(m, 64, {}, piece);
        }}});
  if (hashrun_cpu::vector_chains_slow(hashrun_cpu::cpu_identity())) family.chosen = "portable";
  return family;
}());

// The choice on the processors measured (docs/performance.md, "Step speeds
// by CPU") and on kinds not measured, whatever this build has: on AMD
// family 23 model 1 the AVX2 step, as before there was an AVX-512 step.
TEST(blake2b_step_choice, follows_the_processor_model_and_its_features) {
  const feature_sets s;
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
      {"AMD family 23 model 1", s.avx2_only, zen1, avx2},
      {"AMD family 26 model 2", s.avx512, zen5, blake2b_compress_portable},
      {"AMD family 26 without AVX-512", s.avx2_only, zen5, blake2b_compress_portable},
      {"AMD family 25 model 17", s.avx512, zen4, avx512vl},
      {"Intel family 6 model 85", s.avx512, skylake_sp, avx512vl},
      {"AVX-512F without VL", s.avx512f_alone, skylake_sp, avx2},
      {"no AVX2", s.sse41_only, skylake_sp, blake2b_compress_portable},
      {"no CPUID", {}, {}, blake2b_compress_portable},
  };
  for (const auto& c : cases) EXPECT_EQ(blake2b_step_for(c.f, c.id), c.expected) << c.name;
  // The identity the module reads for the choice is the running processor's.
  const auto running = hashrun_cpu::detect_identity(), read = hashrun_cpu::cpu_identity();
  EXPECT_STREQ(read.vendor, running.vendor);
  EXPECT_EQ(read.family, running.family);
  EXPECT_EQ(read.model, running.model);
}

TEST(blake2b_compress_steps, the_count_high_word_reaches_the_accelerated_steps) {
  const std::vector<blake2b_compress_fn> steps = usable_steps(blake2b_block_steps);
  expect_steps_match_the_portable_one<std::uint64_t, 128>(blake2b_compress_fn{blake2b_compress_portable},
                                                          steps);
}

// ---- BLAKE2s steps

// The steps in the order the method prefers them: AVX-512VL, AVX, SSE4.1;
// on a processor whose vector chains are slow the portable step is chosen
// over all of them.
const bool blake2s_steps_registered = register_block_steps([] {
  auto family = block_steps_of(
      "blake2s", blake2s_compress_step, blake2s_compress_portable, blake2s_block_steps,
      {{"blake2s", [](const bytes& m, std::size_t piece) {
          return blake2_hex<blake2s_method>(m, 32, {}, piece);
        }}});
  if (hashrun_cpu::vector_chains_slow(hashrun_cpu::cpu_identity())) family.chosen = "portable";
  return family;
}());

// The choice on the processors measured (docs/performance.md, "Step speeds
// by CPU") and on kinds not measured, whatever this build has: on AMD
// family 23 model 1 the AVX step, as before there was an AVX-512 step.
TEST(blake2s_step_choice, follows_the_processor_model_and_its_features) {
  const feature_sets s;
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
      {"AMD family 23 model 1", s.avx2_only, zen1, avx},
      {"AMD family 26 model 2", s.avx512, zen5, blake2s_compress_portable},
      {"Intel family 6 model 85", s.avx512, skylake_sp, avx512vl},
      {"SSE4.1 alone", s.sse41_only, skylake_sp, sse41},
      {"no CPUID", {}, {}, blake2s_compress_portable},
  };
  for (const auto& c : cases) EXPECT_EQ(blake2s_step_for(c.f, c.id), c.expected) << c.name;
}

TEST(blake2s_compress_steps, the_count_high_word_reaches_the_vector_steps) {
  const std::vector<blake2s_compress_fn> steps = usable_steps(blake2s_block_steps);
  expect_steps_match_the_portable_one<std::uint32_t, 64>(blake2s_compress_fn{blake2s_compress_portable},
                                                         steps);
}

}  // namespace
