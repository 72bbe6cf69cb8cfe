// The NIST CAVP Monte Carlo tests of SHA-224/256/384/512, through each
// module's entries: 100 checkpoints of 1000 chained digests each (SHAVS
// section 6.4). Every digest is one DIGESTINIT, DIGESTUPDATE, DIGESTRESULT
// round, so the chain also shows that each new message starts afresh.
#include "support/module.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace test_support;

struct monte_row {
  const char* method;
  const char* file;  // under tests/vectors/
};

std::ostream& operator<<(std::ostream& out, const monte_row& r) { return out << r.method; }

const monte_row monte_files[] = {
    {"sha224", "SHA224Monte.rsp"},
    {"sha256", "SHA256Monte.rsp"},
    {"sha384", "SHA384Monte.rsp"},
    {"sha512", "SHA512Monte.rsp"},
};

class sha2_monte : public testing::TestWithParam<monte_row> {};

TEST_P(sha2_monte, checkpoints_of_the_chained_digests) {
  const loaded_module module(module_file(GetParam().method));
  const monte_test monte = read_monte(test_data_dir() + "/" + GetParam().file);
  ASSERT_EQ(monte.checkpoints.size(), 100u);
  ASSERT_FALSE(monte.seed.empty());

  bytes seed = monte.seed;
  for (std::size_t j = 0; j < monte.checkpoints.size(); ++j) {
    // MD(i-3), MD(i-2), MD(i-1): all three start as the seed.
    bytes md[3] = {seed, seed, seed};
    for (int i = 3; i < 1003; ++i) {
      bytes message = md[0];
      message.insert(message.end(), md[1].begin(), md[1].end());
      message.insert(message.end(), md[2].begin(), md[2].end());
      md[0] = std::move(md[1]);
      md[1] = std::move(md[2]);
      md[2] = from_hex(module.digest(message));
    }
    seed = md[2];
    ASSERT_EQ(to_upper_hex(seed.data(), seed.size()), monte.checkpoints[j]) << "checkpoint " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(modules, sha2_monte, testing::ValuesIn(monte_files),
                         [](const auto& info) { return std::string(info.param.method); });

}  // namespace
