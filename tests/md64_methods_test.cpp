// SM3 and RIPEMD-160 from the inside: both cut the message into 64-byte
// blocks and end it with a 64-bit bit count, so one table runs them over
// the same faults: the known answers in one call and in pieces, lengths on
// either side of the point where the padding needs a second block and of
// the block boundaries, whole blocks taken straight from the caller's input
// after a partial one, and the wipe after the final step. The block steps
// of both are registered for the tests of support/block_step_tests.cpp.
#include "ripemd160.hpp"
#include "sm3.hpp"
#include "support/block_steps.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using namespace test_support;

template <class Context, std::size_t N, auto Init, auto Update, auto Final>
std::string digest_hex(const bytes& message, std::size_t piece) {
  Context ctx;
  Init(&ctx);
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    Update(&ctx, message.data() + at, std::min(piece, message.size() - at));
  std::uint8_t digest[N];
  Final(&ctx, digest);
  // The final step leaves nothing of the message behind.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&ctx);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof ctx, [](std::uint8_t b) { return b == 0; }));
  return to_upper_hex(digest, N);
}

struct method {
  const char* name;
  std::string (*hex)(const bytes& message, std::size_t piece);
  const char* known_answers;
  // n bytes of the pattern 3, 10, 17, ... (i * 7 + 3 mod 256): digests from
  // an independent implementation (Python's hashlib).
  std::vector<std::pair<std::size_t, const char*>> lengths;
  const char* million_a;  // one million "a", many blocks in one call
};

std::ostream& operator<<(std::ostream& out, const method& m) { return out << m.name; }

const method methods[] = {
    {"sm3", digest_hex<sm3_ctx, 32, sm3_init, sm3_update, sm3_final>, "sm3-oscca.txt",
     {{55, "E8DB7CE49B650F0D86862DA3A8184EDBA205C3AB6CB31096BA49C6B23D4ED70A"},
      {56, "3CE5149F8B8B5BE2105C4D09DF0C6A59FE73DF7EF4FA4A32B65BE7841186E139"},
      {63, "F00CC2D6A3733A2CE714A0D8EA7A68AF8FB01F549D4A3533326DA97B831E0F8A"},
      {64, "97DE314A1506E1B46AA051BE0F20AB094A38BEDC29EAEB3060F4477409D6E4D6"},
      {65, "DC068B29E9179526942E7392FAF7900E793123407A0E60A104EF6443C254F20B"},
      {119, "3B1BA88B91C3A5E9D38E93AFD6986C0F3389889BDDE9635230DAE0AE10FD5270"},
      {120, "4455ED5C6A4EA5865876EA2C0A68BF93CE434B8559617AA2F28F66B8BCE7CC3D"}},
     "C8AAF89429554029E231941A2ACC0AD61FF2A5ACD8FADD25847A3A732B3B02C3"},
    {"ripemd160", digest_hex<ripemd160_ctx, 20, ripemd160_init, ripemd160_update, ripemd160_final>,
     "ripemd160.txt",
     {{55, "CED4A416D2EDDC4C54A59C57FA299BC86AF70DE9"},
      {56, "581330764DCFAA5BBE4DE58601AA56A838CC58D7"},
      {63, "F946627DF85129E38A6142B694AED087F2F85D71"},
      {64, "6049FC18ACB2BA0205D12FBF2EBC57628031D28C"},
      {65, "A03BC7711AF42632CE8E675ADBDC1D690A850F07"},
      {119, "22D9D4F2A6368B58145202E9FFA1479F0A13FD11"},
      {120, "C7CA324844FCB190FB8A9E7D843251391E2556DE"}},
     // The authors' page gives this one too.
     "52783243C1697BDBE16D37F97F68F08325DC1528"},
};

bytes pattern(std::size_t n) {
  bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

class md64_method : public testing::TestWithParam<method> {};

TEST_P(md64_method, known_answers_in_one_call_and_byte_by_byte) {
  const auto answers = read_known_answers(test_data_dir() + "/" + GetParam().known_answers);
  ASSERT_FALSE(answers.empty());
  for (const auto& ka : answers) {
    EXPECT_EQ(GetParam().hex(ka.message, 0), ka.digest) << ka.message.size();
    EXPECT_EQ(GetParam().hex(ka.message, 1), ka.digest) << ka.message.size();
  }
}

TEST_P(md64_method, lengths_around_the_padding_and_block_boundaries_in_any_pieces) {
  // Pieces of 13 leave a partial block before whole ones; pieces of 64 and
  // 100 hand whole blocks over straight from the input.
  for (auto [n, expected] : GetParam().lengths)
    for (std::size_t piece : {0, 1, 13, 64, 100})
      EXPECT_EQ(GetParam().hex(pattern(n), piece), expected) << n << " in pieces of " << piece;
}

TEST_P(md64_method, a_million_letters_a) {
  const bytes message(1000000, 'a');
  EXPECT_EQ(GetParam().hex(message, 0), GetParam().million_a);
  EXPECT_EQ(GetParam().hex(message, 4096), GetParam().million_a);
}

INSTANTIATE_TEST_SUITE_P(methods, md64_method, testing::ValuesIn(methods),
                         [](const auto& info) { return std::string(info.param.name); });

const bool ripemd160_steps_registered = register_block_steps(block_steps_of(
    "ripemd160", ripemd160_block_step,
    {{"portable", ripemd160_blocks_portable, true},
#if defined(HASHRUN_RIPEMD160_HAVE_BMI1)
     {"bmi1", ripemd160_blocks_bmi1, ripemd160_bmi1_usable()},
#endif
    },
    {{"ripemd160",
      digest_hex<ripemd160_ctx, 20, ripemd160_init, ripemd160_update, ripemd160_final>}}));

const bool sm3_steps_registered = register_block_steps(block_steps_of(
    "sm3", sm3_block_step,
    {{"portable", sm3_blocks_portable, true},
#if defined(HASHRUN_SM3_HAVE_BMI2)
     {"bmi2", sm3_blocks_bmi2, sm3_bmi2_usable()},
#endif
    },
    {{"sm3", digest_hex<sm3_ctx, 32, sm3_init, sm3_update, sm3_final>}}));

}  // namespace
