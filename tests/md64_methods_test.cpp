// SM3, RIPEMD-160, MD4 and Whirlpool from the inside: all four cut the
// message into 64-byte blocks and end it with the message's bit count (64
// bits, or Whirlpool's 256), so one table runs them over the same faults:
// the known answers in one call and in pieces, lengths on either side of
// the point where the padding needs a second block and of the block
// boundaries, whole blocks taken straight from the caller's input after a
// partial one, and the wipe after the final step. The block steps of SM3
// and RIPEMD-160 are registered for the tests of support/block_step_tests.cpp.
#include "md4.hpp"
#include "ripemd160.hpp"
#include "ripemd160_block_steps.hpp"
#include "sm3.hpp"
#include "sm3_block_steps.hpp"
#include "whirlpool.hpp"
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
  // an independent implementation (Python's hashlib; for MD4 and Whirlpool,
  // which it lacks, OpenSSL 3.0's legacy provider, MD4's also by rhash).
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
    {"md4", digest_hex<md4_ctx, 16, md4_init, md4_update, md4_final>, "md4-rfc-1320.txt",
     {{55, "04D44DC3DBDCF7604F259009DE6E352F"},
      {56, "CDBC435E37E7A468D04702CF9EBA65BB"},
      {63, "45A8744E99878276C47927B0164921F4"},
      {64, "87733DBE6C3FC125EE30897C751BD9D6"},
      {65, "82DD3042D4378EF1B420F15C61975B8B"},
      {119, "2C38B59BE6919F10BA8BA7353EF288F7"},
      {120, "4414F924C8B7DA56AE0DBE0896989660"}},
     "BBCE80CC6BB65E5C6745E30D4EECA9A4"},
    // Whirlpool's length takes 32 bytes: a message of 32 bytes mod 64 is
    // the first to need a second block.
    {"whirlpool",
     digest_hex<whirlpool_ctx, 64, whirlpool_init, whirlpool_update, whirlpool_final>,
     "whirlpool-iso.txt",
     {{31, "F5955A69D2A91178A080E82C01E926F7A1AF95896A33A6A65604875447EEA4CC"
           "5C45C03EDF7FD72F4A75483F7B2161F1383878B4545494FE5FC4B2470AA800EC"},
      {32, "C7FAF637A891DCC975D06D72AC3B11AF5A31A894FE338BA86DBF0B29667E9737"
           "155C58B51BBD826B811F9614B200D014EB02F82EA37A4877A0D7571E65F38455"},
      {33, "1C4C823D2DDDB10B55434F78E90367F1B4AB009368A80AA9A4F0BFC6BD50397D"
           "FA0EF38639579D233EF1328EBDE8A9EC0F4BBFC4555E753BFBFAD921AEF94FF1"},
      {63, "EC4CFC4D8DF48186253EB657EFDF65C9BC39F46D95DE48F3C516E68FE1F3606D"
           "DF0D92F8063611D7317439CFF16F396292A083C1F69E22A2C80C252D5FE9E494"},
      {64, "015FA29AE06DDF8283A0CEB0694DC2B3FDE2389255339480CA0E89B71423F9D8"
           "8D32BEB038FA9E5CF554627D26A8104FDAC59C8B04A04F227F3C02D0E660116C"},
      {95, "AC8A85078AD18A229EAA2679079C6AA0C3597976A432192FD1582BFCD002C226"
           "99B861C9892200F5D44C4993189BDF77A7945E5AF1DED469FB64B95308B546B7"},
      {96, "1066CF8732446FB23CB71B233DC478B8DDB882B96F291EA00F46EDEB9636051D"
           "DCC7015EF0CD581CECFD75E8EDB53AE284523192D6D3E2F5DD57FF07F98F8F8B"},
      {97, "2F8F120BBE315EDF1155A15E5DF67CDFAFD68E2B4308B61E4770504EB4F34B41"
           "66A553729117A8EE76FB9F201183C3B832C40584E966DA626AE54D69F4AD638A"}},
     // The ISO test suite's million letters a.
     "0C99005BEB57EFF50A7CF005560DDF5D29057FD86B20BFD62DECA0F1CCEA4AF5"
     "1FC15490EDDC47AF32BB2B66C34FF9AD8C6008AD677F77126953B226E4ED8B01"},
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
    "ripemd160", ripemd160_block_step, ripemd160_blocks_portable, ripemd160_block_steps,
    {{"ripemd160",
      digest_hex<ripemd160_ctx, 20, ripemd160_init, ripemd160_update, ripemd160_final>}}));

const bool sm3_steps_registered = register_block_steps(block_steps_of(
    "sm3", sm3_block_step, sm3_blocks_portable, sm3_block_steps,
    {{"sm3", digest_hex<sm3_ctx, 32, sm3_init, sm3_update, sm3_final>}}));

}  // namespace
