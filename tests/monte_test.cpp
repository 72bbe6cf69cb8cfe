// The NIST CAVP Monte Carlo tests of every method whose row names one, through
// each module's real entries: 100 checkpoints, each after 1000 chained
// digests, chained as the row's monte_chain says. Every digest is one
// DIGESTINIT, DIGESTUPDATE, DIGESTRESULT round, so the chain also shows that
// each new message starts afresh.
#include "support/methods.hpp"
#include "support/module.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace test_support;

// The rows of the table that name a Monte Carlo file.
std::vector<method_row> monte_rows() {
  std::vector<method_row> rows;
  for (const auto& row : all_methods())
    if (!row.monte.empty()) rows.push_back(row);
  return rows;
}

class monte : public testing::TestWithParam<method_row> {
 protected:
  void SetUp() override {
    if (!module_built(GetParam()))
      GTEST_SKIP() << module_file(GetParam().method) << " is not built";
  }
};

// SHAVS (the SHA Validation System) section 6.4, for SHA-1 and SHA-2: MD0 =
// MD1 = MD2 = Seed; for i = 3 to 1002, Mi = MD(i-3) || MD(i-2) || MD(i-1) and
// MDi = H(Mi); MD1002 is the checkpoint, and the seed of the next 1000.
std::string sha2_checkpoint(const loaded_module& module, bytes& seed) {
  bytes md[3] = {seed, seed, seed};  // MD(i-3), MD(i-2), MD(i-1)
  std::string text;
  for (int i = 3; i <= 1002; ++i) {
    bytes message;
    for (const auto& m : md) message.insert(message.end(), m.begin(), m.end());
    text = module.digest(message);
    md[0] = std::move(md[1]);
    md[1] = std::move(md[2]);
    md[2] = from_hex(text);
  }
  seed = md[2];
  return text;
}

// The SHA3VS (the SHA-3 Validation System), for SHA-3: MD0 = Seed; for i = 1
// to 1000, MDi = H(MD(i-1)), the previous digest alone being the message;
// MD1000 is the checkpoint, and the seed of the next 1000.
std::string sha3_checkpoint(const loaded_module& module, bytes& seed) {
  std::string text;
  for (int i = 1; i <= 1000; ++i) {
    text = module.digest(seed);
    seed = from_hex(text);
  }
  return text;
}

TEST_P(monte, checkpoints_of_the_chained_digests) {
  const auto& row = GetParam();
  const auto checkpoint = row.monte_chain == "sha2"   ? sha2_checkpoint
                          : row.monte_chain == "sha3" ? sha3_checkpoint
                                                      : nullptr;
  if (checkpoint == nullptr)
    GTEST_SKIP() << "no Monte Carlo chaining named \"" << row.monte_chain << "\" is known";
  const loaded_module module(module_file(row.method));
  const monte_test data = read_monte(test_data_dir() + "/" + row.monte);
  ASSERT_EQ(data.seed.size(), row.digest_bytes);
  ASSERT_EQ(data.checkpoints.size(), 100u);

  bytes seed = data.seed;
  for (std::size_t j = 0; j < data.checkpoints.size(); ++j) {
    const std::string text = checkpoint(module, seed);
    ASSERT_EQ(text, data.checkpoints[j]) << "checkpoint " << j;
    ASSERT_EQ(seed.size(), row.digest_bytes) << "checkpoint " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(modules, monte, testing::ValuesIn(monte_rows()),
                         [](const auto& info) {
                           return test_case_name(info.param.method);
                         });

}  // namespace
