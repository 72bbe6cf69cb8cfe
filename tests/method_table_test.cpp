// The method table as the tests read it: rows that a loader can use, one
// for every module the build ships, and the rule that picks a digest out of
// a peer tool's output.
#include "support/methods.hpp"
#include "support/module.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace test_support;

// The loader finds a module by hashrun's naming rule alone: a row whose
// module names another file describes a module that nothing loads.
TEST(method_table, each_row_names_its_module_by_the_rule_and_has_known_answers) {
  ASSERT_FALSE(all_methods().empty());
  for (const auto& row : all_methods()) {
    EXPECT_EQ(row.module, module_file(row.method)) << row.method;
    EXPECT_GT(row.digest_bytes, 0u) << row.method;
    EXPECT_FALSE(row.known_answers.empty()) << row.method;
    for (const auto& peer : row.peers) EXPECT_FALSE(peer.command.empty()) << row.method;
  }
}

// A module built without a row would be shipped untested: every test that
// runs over the methods takes them from the table.
TEST(method_table, every_shipped_module_has_a_row) {
  std::size_t modules = 0;
  for (const auto& entry : std::filesystem::directory_iterator(shipped_module_dir())) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with("X") || !file.ends_with(".DLL")) continue;
    ++modules;
    EXPECT_TRUE(std::any_of(all_methods().begin(), all_methods().end(),
                            [&](const method_row& row) { return row.module == file; }))
        << file << " has no row in modules/methods.json";
  }
  EXPECT_GT(modules, 0u);
}

TEST(method_table, peer_digest_is_the_first_unbordered_run_of_the_length) {
  struct output_case {
    const char* output;
    std::size_t digest_bytes;
    const char* digest;
  };
  const output_case cases[] = {
      {"d41d8cd98f00b204e9800998ecf8427e  /tmp/a\n", 16, "d41d8cd98f00b204e9800998ecf8427e"},
      // openssl dgst: the name comes first and may hold hexadecimal words.
      {"MD5(/tmp/beef-cafe)= D41D8CD98F00B204E9800998ECF8427E\n", 16,
       "d41d8cd98f00b204e9800998ecf8427e"},
      // A longer or shorter run is not the digest, wherever it stands.
      {"0123456789abcdef0 deadbeef 12345678\n", 4, "deadbeef"},
      {"0123456789abcdef0\n", 8, ""},
      {"abc\n", 2, ""},
      {"", 4, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(peer_digest(c.output, c.digest_bytes), c.digest) << c.output;
}

}  // namespace
