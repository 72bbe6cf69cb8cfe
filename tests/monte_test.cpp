// The NIST CAVP Monte Carlo tests of SHA-1, SHA-224/256/384/512 and
// SHA3-224/256/384/512, through each module's real entries: 100 checkpoints,
// each after 1000 chained digests. Every digest is one DIGESTINIT,
// DIGESTUPDATE, DIGESTRESULT round, so the chain also shows that each new
// message starts afresh.
#include "support/module.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace test_support;

// How a Monte Carlo file chains its digests: SHAVS for SHA-1 and SHA-2,
// SHA3VS for SHA-3.
enum class monte_chain { shavs, sha3 };

struct monte_data {
  const char* method;
  const char* file;  // a CAVP Monte file, under tests/vectors/
  std::size_t digest_length;
  monte_chain chain = monte_chain::shavs;
};

std::ostream& operator<<(std::ostream& out, const monte_data& m) {
  return out << m.method << " " << m.file;
}

// One row per Monte Carlo file of each method module.
const monte_data monte_files[] = {
    {"sha1", "SHA1Monte.rsp", 20},     {"sha224", "SHA224Monte.rsp", 28},
    {"sha256", "SHA256Monte.rsp", 32}, {"sha384", "SHA384Monte.rsp", 48},
    {"sha512", "SHA512Monte.rsp", 64},
    {"sha3-224", "SHA3_224Monte.rsp", 28, monte_chain::sha3},
    {"sha3-256", "SHA3_256Monte.rsp", 32, monte_chain::sha3},
    {"sha3-384", "SHA3_384Monte.rsp", 48, monte_chain::sha3},
    {"sha3-512", "SHA3_512Monte.rsp", 64, monte_chain::sha3},
};

class monte : public testing::TestWithParam<monte_data> {};

// SHAVS (the SHA Validation System) section 6.4: MD0 = MD1 = MD2 = Seed; for
// i = 3 to 1002, Mi = MD(i-3) || MD(i-2) || MD(i-1) and MDi = H(Mi); MD1002 is
// the checkpoint, and the seed of the next 1000.
std::string shavs_checkpoint(const loaded_module& module, bytes& seed) {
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

// The SHA3VS Monte Carlo test: MD0 = Seed; for i = 1 to 1000, MDi = H(MD(i-1)),
// the previous digest alone being the message; MD1000 is the checkpoint, and
// the seed of the next 1000.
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
  const loaded_module module(module_file(row.method));
  const monte_test data = read_monte(test_data_dir() + "/" + row.file);
  ASSERT_EQ(data.seed.size(), row.digest_length);
  ASSERT_EQ(data.checkpoints.size(), 100u);

  bytes seed = data.seed;
  for (std::size_t j = 0; j < data.checkpoints.size(); ++j) {
    const std::string text = row.chain == monte_chain::sha3 ? sha3_checkpoint(module, seed)
                                                             : shavs_checkpoint(module, seed);
    ASSERT_EQ(text, data.checkpoints[j]) << "checkpoint " << j;
    ASSERT_EQ(seed.size(), row.digest_length);
  }
}

INSTANTIATE_TEST_SUITE_P(modules, monte, testing::ValuesIn(monte_files),
                         [](const auto& info) {
                           std::string name = info.param.method;
                           for (auto& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
