// The NIST CAVP Monte Carlo tests of SHA-1 and SHA-224/256/384/512, through
// each module's real entries: 100 checkpoints, each after 1000 digests that
// chain the three previous ones. Every digest is one DIGESTINIT,
// DIGESTUPDATE, DIGESTRESULT round, so the chain also shows that each new
// message starts afresh.
#include "support/module.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace test_support;

struct monte_data {
  const char* method;
  const char* file;  // a CAVP Monte file, under tests/vectors/
  std::size_t digest_length;
};

std::ostream& operator<<(std::ostream& out, const monte_data& m) {
  return out << m.method << " " << m.file;
}

// One row per Monte Carlo file of each method module.
const monte_data monte_files[] = {
    {"sha1", "SHA1Monte.rsp", 20},     {"sha224", "SHA224Monte.rsp", 28},
    {"sha256", "SHA256Monte.rsp", 32}, {"sha384", "SHA384Monte.rsp", 48},
    {"sha512", "SHA512Monte.rsp", 64},
};

class monte : public testing::TestWithParam<monte_data> {};

// SHAVS (the SHA Validation System) section 6.4: MD0 = MD1 = MD2 = Seed; for
// i = 3 to 1002, Mi = MD(i-3) || MD(i-2) || MD(i-1) and MDi = H(Mi); MD1002 is
// the checkpoint, and the seed of the next 1000.
TEST_P(monte, checkpoints_of_the_chained_digests) {
  const auto& row = GetParam();
  const loaded_module module(module_file(row.method));
  const monte_test data = read_monte(test_data_dir() + "/" + row.file);
  ASSERT_EQ(data.seed.size(), row.digest_length);
  ASSERT_EQ(data.checkpoints.size(), 100u);

  bytes seed = data.seed;
  for (std::size_t j = 0; j < data.checkpoints.size(); ++j) {
    bytes md[3] = {seed, seed, seed};  // MD(i-3), MD(i-2), MD(i-1)
    std::string text;
    for (int i = 3; i <= 1002; ++i) {
      bytes message;
      for (const auto& m : md) message.insert(message.end(), m.begin(), m.end());
      text = module.digest(message);
      ASSERT_EQ(text.size(), 2 * row.digest_length);
      md[0] = std::move(md[1]);
      md[1] = std::move(md[2]);
      md[2] = from_hex(text);
    }
    ASSERT_EQ(text, data.checkpoints[j]) << "checkpoint " << j;
    seed = md[2];
  }
}

INSTANTIATE_TEST_SUITE_P(modules, monte, testing::ValuesIn(monte_files),
                         [](const auto& info) { return std::string(info.param.method); });

}  // namespace
