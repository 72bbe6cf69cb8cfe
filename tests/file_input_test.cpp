// The front end's digest loop in process: each call returns its own status.
#include "file_input.hpp"
#include "method_module.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// A module of plain functions that counts what reaches it.
unsigned long bytes_seen = 0;
int results = 0;

const method_entries counting = {
    [] { bytes_seen = 0; return std::int32_t{0}; },
    [](const unsigned char*, std::uint32_t count) { bytes_seen += count; return std::int32_t{0}; },
    [](char* text) { ++results; text[0] = '\0'; return std::int32_t{0}; },
};

TEST(digest_input_file, returns_the_status_of_its_own_reads) {
  test_support::scratch_dir dir;
  const std::string file = dir.file("data", std::string(5000, 'x'));
  unsigned char block[block_size];
  char message[message_size];
  struct input_case {
    const char* name;
    std::string path;
    APIRET status;
    int results;
  };
  // A directory opens and then fails its first read.
  const input_case cases[] = {{"file", file, NO_ERROR, 1}, {"directory", dir.path(), EISDIR, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    results = 0;
    HFILE input = 0;
    ASSERT_EQ(open_input_file(c.path.c_str(), input_open_mode, &input), NO_ERROR);
    EXPECT_EQ(digest_input_file(input, counting, block, message), c.status);
    close_input(input);
    EXPECT_EQ(results, c.results);
    if (c.results == 1) {
      EXPECT_EQ(bytes_seen, 5000u);
    }
  }
}

}  // namespace
