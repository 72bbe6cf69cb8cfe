// Inputs whose length needs more than 32 bits, for every method that is
// built: a file of 4 GiB and 5 bytes, whose bytes across the 4 GiB mark are
// not zero, and a file of 512 MiB and 1 byte, whose length in bits, 2^32 + 8,
// overflows a 32-bit bit count. Both are sparse, so they cost no disk space
// and read at page-cache speed. hashrun's digest of each must be the known
// answer of the table below; a method the table lacks (one added since) is
// held to its oracle instead (a peer tool, or for a method without one the
// module in process), digesting the file side by side with hashrun. For a
// method that offers the part entries, the module's parts of a file of 4 GiB
// and 1 byte, joined in process, must give its oracle's digest.
#include "support/method_test.hpp"
#include "support/module.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace test_support;

constexpr std::int64_t four_gib = std::int64_t{1} << 32;
constexpr std::int64_t half_gib = std::int64_t{1} << 29;

// The digests of the two files, in lower case: computed with every peer tool
// of each method's row in modules/methods.json that Debian 12 packages
// (coreutils' *sum programs, OpenSSL 3.0's dgst, rhash, b3sum, xxhsum), all of
// which agreed. Reading the answer instead of running a peer halves the
// test's time: it digests 4 GiB for every method.
struct known_answer {
  const char* method;
  const char* past_4_gib;
  const char* half_gib_and_one;
};
constexpr known_answer known_answers[] = {
    {"md5",
     "d95ae28020ad734c4513c61f8dca9271",
     "45ca1be0c355e1047e701a9cff0b987a"},
    {"sha1",
     "329549290fe794ef2cb0676ba54eeb4c522f85cd",
     "715983c4ba9a44622dcaccea24ad629d71bf1a6b"},
    {"sha224",
     "094e55885f1dde4e6b78f4d543e8f469a13085619c743dae0d04c951",
     "45567a88e1c06d1df871135df148f9a06eb95068dc58070b7ee7b7e2"},
    {"sha256",
     "56d1b2671b1d0b810fa7166013e8067cac243a1c16fec61ea068d015c2fb7bce",
     "fcd64cd8ab8fcdc10a5cc3f1dfe138f5930eae172c297a4bbf5d7c7b125c43d7"},
    {"sha384",
     "150b9693e23671698414e8cfca32ef8dee48651eb4598c8e5bc9cfb4976b08950a546e7dff4b82f02ae24882595e2763",
     "6aeb75a0ead9a0dd2046f79cf6ad24d2e5db4a18fe12e7237e6f1fd6faada88c2ed470648ae6bb6e59179a918543536f"},
    {"sha512",
     "addbd2b295d163fc8bd7b659599c16b55307030065493fd82a3b53f505a3f8f2627f4bc31791c7b0083b0006a4bcdb552e3299080614ae088a18611c90462ba3",
     "83e08b65eb7c654a0a0f7ebdd57714f56a058a45a954381e1c7349fda4e995f362caa252cb2227b39e02578f79aec8712aa17e5e9c2f595dfbaf7cbb7f046473"},
    {"blake2b",
     "acd1b8f918e7483e160c1426e5a6d1c23fd213d1b2b676e655bc52dd18fc1f3148b07ee2b7a0f4a5dc1584829e0232039486db31a462e477c30c438296331581",
     "f62d35cd1686c2fdee90263f9eb71e9f1e06c73bee6848329bae9db00356af9c3d523224fc8bab8b5e2713aeac65020aa1b1cac79f18cdab69cf1bcff7581fd2"},
    {"blake2s",
     "aa4bccd32634f3826fa993ac9ba84469d774b16934a1705647487b44465a62a6",
     "4e5de03412fde8580a335d61d160e71cc3b149d01302431b20aef55307dfca35"},
    {"sm3",
     "1c240260f22eadcbf500aba09aca894c33d58561ead3d439565bbdf9df210e58",
     "825542e89c543de742faa9bae5a89166aa1645260ead5b168b24850c5773a122"},
    {"ripemd160",
     "bcd6f14c4059e15597ab63d5d509044d3d5f610a",
     "0d5f5b8f77223d13fe699ce57bf06787bd5c69ca"},
    {"blake3",
     "1a58486dbb5aee5ec6d11e7358f0bfe10be064964b483e5d4d998b8885fb4725",
     "76789512f34c2e92a7f021c9a92ba0419a753f2df9aff4a1d9f6c2a0813d893f"},
    {"sha3-224",
     "2670e4b88ab3ed35728469869f579ee861ef2229621c7c44825433aa",
     "45a4f1b9f1d2ca65af3bb2e5733ffd1a5d96f6e55e4e5bb797256aa9"},
    {"sha3-256",
     "0e3b4646584512c598abf779147d059c5b7507f54c4b6eda26f1e93f5e79bd09",
     "8cc1aef674790e704e92d0a054ba48e1bdf79c0cd9c912d8fed086b539314e1a"},
    {"sha3-384",
     "e18562dd46545a3732f79e0bd5cd0f80e0a57b1b4bfbfd92017c1ae3e8fd8d885f9f108c7300a5ed3b174125939d989a",
     "c8d67395cf5e25b6a7c647f7902e06dc2c1bdf07146344d0a8c1caddecaf59719ab07ab15a34f10871479d59f9dd44ff"},
    {"sha3-512",
     "4d5706ff297380d5de5651db0fde40cb792e1542a11d05ee837ba7b135ce68f050d709987d7769c8f1d752447d58bd2dbaea35069c19f5b30fe2c9bd53fc03d7",
     "be2ad2eeb8aadbfb39d27ea915c5f3aaa1d7df7325e6becc661c48b7e14349bca79ddc5e41602f1d9bce4876ec2afcf61db86d185cd53049c5935ca34de88b01"},
    {"xxh3",
     "a2d88b40c5ffbbd0",
     "e74df3168bce1539"},
    {"xxh128",
     "0de351992b5abd70a2d88b40c5ffbbd0",
     "d32d8fb9bd2f6e77e74df3168bce1539"},
    {"crc32c",
     "d7d352cb",
     "76cdf92b"},
    {"md4",
     "5908d9d1fde2f23b0af7d3bce781f18f",
     "f2b6bb3799804d53a67c462f81858d5d"},
    {"xxh64",
     "12224598ab168bfc",
     "6e65d6cc3dcee433"},
    {"xxh32",
     "1702a053",
     "77f7f4e9"},
    {"crc32",
     "4fcb6387",
     "95efa8c3"},
    {"shake128",
     "de6d50bd3e7d7763523777f093e64158",
     "36d04b8fce019368d3bb1ce6dd9ccbf4"},
    {"shake256",
     "b6453e40277893a482c3e26c9689d64e9b7e08a6d2a19ed27f36d10038ed6726",
     "e31f44fb422ddb86b5172279c5ec3551e724b1f55ac5ba3b7a4052c2cddbff0a"},
    {"whirlpool",
     "bd2884271385a1531111eb19484ca17ee96f4aeb674389ed1c3fb8e77b33b08651a713eddcb7c3c4ec3891624d17f7719339821feb59569f8ac25f59de5969ca",
     "1daf21bba373431ef9d152bffae4a9b75330c6aa26706a9f0532b8d1f4ac6766aa761bccc5760b5c6f10d299e2215015d5f5f0055041e7829743be4d27ad0db8"},
};

const known_answer* find_known_answer(const std::string& method) {
  for (const auto& row : known_answers)
    if (method == row.method) return &row;
  return nullptr;
}

class large_input : public method_with_oracle_test {
 protected:

  // A file of `size` zero bytes, sparse, with `marks` written at their offsets.
  std::string sparse_file(const std::string& name, std::int64_t size,
                          const std::vector<std::pair<std::int64_t, std::string>>& marks) {
    const std::string path = dir_.path() + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return {};
    bool ok = ftruncate(fd, size) == 0;
    for (const auto& [offset, text] : marks)
      ok = ok && pwrite(fd, text.data(), text.size(), offset) == static_cast<ssize_t>(text.size());
    struct stat st;
    ok = ok && fstat(fd, &st) == 0 && st.st_size == size;
    close(fd);
    if (!ok) return {};
    if (st.st_blocks * 512 > (std::int64_t{1} << 20)) sparse_ = false;
    return path;
  }

  // hashrun on `path` (and, with `via_stdin`, on standard input opened from
  // it), side by side with the oracle.
  // `known` is the table's answer for the file, or null.
  void expect_digest(const std::string& path, bool via_stdin, const char* known) {
    const auto& m = GetParam();
    auto ours = std::async(std::launch::async, [&] {
      return run_program({hashrun_program(), "case", m.method, path});
    });
    std::future<run_result> ours_stdin;
    if (via_stdin) {
      ours_stdin = std::async(std::launch::async, [&] {
        run_options options;
        options.input_file = path;
        return run_program({hashrun_program(), "case", m.method, "-"}, options);
      });
    }
    const std::string digest = known != nullptr ? std::string(known) : expected_digest(path);
    ASSERT_FALSE(digest.empty()) << oracle_name() << " failed on " << path;
    auto r = ours.get();
    EXPECT_EQ(r.out, digest + " " + path + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    if (via_stdin) {
      r = ours_stdin.get();
      EXPECT_EQ(r.out, digest + " -\n");
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }

  bool sparse_ = true;
};

TEST_P(large_input, file_past_4_gib) {
  const std::string file = sparse_file("past-4-gib", four_gib + 5,
                                       {{0, "head"}, {four_gib - 3, "across4G"}});
  ASSERT_FALSE(file.empty()) << "cannot make a file of 4 GiB in " << dir_.path();
  if (!sparse_) GTEST_SKIP() << "the file system of " << dir_.path() << " keeps no sparse files";
  const known_answer* known = find_known_answer(GetParam().method);
  expect_digest(file, false, known != nullptr ? known->past_4_gib : nullptr);
}

TEST_P(large_input, file_of_2_to_the_32_bits_and_one_byte) {
  const std::string file = sparse_file("half-gib-and-one", half_gib + 1, {{0, "head"}, {half_gib, "z"}});
  ASSERT_FALSE(file.empty()) << "cannot make a file of 512 MiB in " << dir_.path();
  if (!sparse_) GTEST_SKIP() << "the file system of " << dir_.path() << " keeps no sparse files";
  const known_answer* known = find_known_answer(GetParam().method);
  expect_digest(file, true, known != nullptr ? known->half_gib_and_one : nullptr);
}

// A method that offers the part entries: the same bytes of 2^32 + 1, read
// in parts of about 1 MiB at their offsets, each digested by DIGESTPART and
// joined 64 at a time, and the last byte by DIGESTUPDATE, give the oracle's
// digest.
TEST_P(large_input, parts_of_a_file_of_4_gib_and_one_byte_join_to_its_digest) {
  const loaded_module module(module_file(GetParam().method));
  if (!module.has_parts()) GTEST_SKIP() << GetParam().method << " offers no part entries";
  const std::int64_t size = four_gib + 1;
  const std::string file = sparse_file("parts-of-4-gib", size,
                                       {{0, "head"}, {half_gib - 2, "mid"}, {four_gib - 3, "end"},
                                        {four_gib, "z"}});
  ASSERT_FALSE(file.empty()) << "cannot make a file of 4 GiB in " << dir_.path();
  if (!sparse_) GTEST_SKIP() << "the file system of " << dir_.path() << " keeps no sparse files";
  auto oracle = std::async(std::launch::async, [&] { return expected_digest(file); });

  const std::uint64_t part_bytes = module.part_size(std::uint64_t{1} << 20);
  const std::uint64_t parts = static_cast<std::uint64_t>(size - 1) / part_bytes;
  constexpr std::uint32_t batch = 64;
  constexpr std::size_t state_bytes = 64;  // the contract's room for a part's state
  std::vector<unsigned char> buffer(part_bytes), states(batch * state_bytes);
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  module.init();
  std::uint64_t at = 0;
  for (std::uint64_t done = 0; done < parts;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(batch, parts - done));
    for (std::uint32_t i = 0; i < n; ++i, at += part_bytes) {
      ASSERT_EQ(pread(fd, buffer.data(), part_bytes, static_cast<off_t>(at)),
                static_cast<ssize_t>(part_bytes));
      module.part(buffer.data(), part_bytes, at, states.data() + i * state_bytes);
    }
    module.join(states.data(), n, part_bytes);
    done += n;
  }
  const ssize_t tail = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
  close(fd);
  ASSERT_GT(tail, 0);
  ASSERT_EQ(static_cast<std::int64_t>(at) + tail, size);
  module.update(buffer.data(), static_cast<std::uint32_t>(tail));
  std::string joined = module.result_text();
  for (auto& c : joined) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string digest = oracle.get();
  ASSERT_FALSE(digest.empty()) << oracle_name() << " failed on " << file;
  EXPECT_EQ(joined, digest);
}

INSTANTIATE_TEST_SUITE_P(methods, large_input, testing::ValuesIn(all_methods()),
                         [](const auto& info) {
                           return test_case_name(info.param.method);
                         });

}  // namespace
