// The method table as the tests read it: rows that a loader can use, one
// for every module the build ships, and the rule that picks a digest out of
// a peer tool's output.
#include "support/methods.hpp"
#include "support/module.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace test_support;

// "SHA{224,256}Monte.rsp" gives SHA224Monte.rsp and SHA256Monte.rsp, as a
// shell expands it; a name with no braces is itself.
std::vector<std::string> expand_braces(const std::string& name) {
  const auto open = name.find('{');
  const auto close = name.find('}', open);
  if (open == std::string::npos || close == std::string::npos) return {name};
  std::vector<std::string> names;
  std::stringstream choices(name.substr(open + 1, close - open - 1));
  for (std::string choice; std::getline(choices, choice, ',');)
    for (auto& rest : expand_braces(name.substr(close + 1)))
      names.push_back(name.substr(0, open) + choice + rest);
  return names;
}

// The files that the first column of tests/vectors/README.md's tables names
// (each in backquotes, several to a cell), where each file's source is told.
std::set<std::string> files_the_vectors_readme_names() {
  std::ifstream readme(test_data_dir() + "/README.md");
  std::set<std::string> files;
  for (std::string line; std::getline(readme, line);) {
    if (!line.starts_with("| `")) continue;
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (std::size_t at = cell.find('`'); at != std::string::npos;) {
      const auto end = cell.find('`', at + 1);
      if (end == std::string::npos) break;
      for (auto& file : expand_braces(cell.substr(at + 1, end - at - 1))) files.insert(file);
      at = cell.find('`', end + 1);
    }
  }
  return files;
}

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

// A row whose module the build did not make would have every test over the
// methods skip it, and pass.
TEST(method_table, every_row_has_a_built_module) {
  for (const auto& row : all_methods())
    EXPECT_TRUE(module_built(row)) << "the row of " << row.method << " in modules/methods.json names "
                                   << row.module << ", which the build did not make in "
                                   << shipped_module_dir();
}

// Each file a row names is in tests/vectors, and the README there says where
// it comes from; a missing one would otherwise surface as a failing read in
// some unrelated test.
TEST(method_table, each_known_answer_file_is_there_and_in_the_vectors_readme) {
  const auto described = files_the_vectors_readme_names();
  ASSERT_FALSE(described.empty()) << test_data_dir() << "/README.md names no files";
  for (const auto& row : all_methods()) {
    auto files = row.known_answers;
    if (!row.monte.empty()) files.push_back(row.monte);
    for (const auto& file : files) {
      EXPECT_TRUE(std::filesystem::is_regular_file(test_data_dir() + "/" + file))
          << "the row of " << row.method << " names " << file << ", which is not in tests/vectors";
      EXPECT_TRUE(described.contains(file))
          << "the row of " << row.method << " names " << file
          << ", which tests/vectors/README.md does not list";
    }
  }
}

// The source tree's file at `path`, as text.
std::string source_file(const std::string& path) {
  std::ifstream in(test_data_dir() + "/../../" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The words of `text` from the end of `start` to the first `stop`, split at
// blanks, line ends and commas.
std::set<std::string> words_after(const std::string& text, const std::string& start,
                                  char stop) {
  std::set<std::string> words;
  const auto at = text.find(start);
  if (at == std::string::npos) return words;
  const auto from = at + start.size();
  std::string list = text.substr(from, text.find(stop, from) - from);
  std::replace(list.begin(), list.end(), ',', ' ');
  std::istringstream in(list);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

// The packages that the rows' peers need are what scripts/install-deps.sh
// installs for the tests and what the autopkgtest that compares with the
// peers depends on: a peer whose package neither installs would have every
// test skip it, and a package no peer needs is dead weight.
TEST(method_table, peer_packages_are_those_the_installers_name) {
  std::set<std::string> needed;
  for (const auto& row : all_methods())
    for (const auto& peer : row.peers) {
      EXPECT_FALSE(peer.package.empty()) << row.method << ": " << peer.label;
      needed.insert(peer.package);
    }
  const auto install_deps = words_after(source_file("scripts/install-deps.sh"),
                                        "\npeer_packages=(", ')');
  auto autopkgtest = words_after(source_file("debian/tests/control"),
                                 "Tests: digests\nDepends:", '\n');
  ASSERT_TRUE(autopkgtest.erase("hashrun") && autopkgtest.erase("python3"))
      << "debian/tests/control: the digests test must depend on hashrun and python3 first";
  const std::pair<const char*, const std::set<std::string>&> lists[] = {
      {"scripts/install-deps.sh's peer_packages", install_deps},
      {"the Depends of debian/tests/control's digests test", autopkgtest}};
  for (const auto& [where, listed] : lists) {
    for (const auto& package : needed)
      EXPECT_TRUE(listed.contains(package)) << where << " lacks " << package
                                            << ", which a peer of modules/methods.json needs";
    for (const auto& package : listed)
      EXPECT_TRUE(needed.contains(package)) << where << " names " << package
                                            << ", which no peer of modules/methods.json needs";
  }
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
