// The front end's digest loop in process: each call returns its own status,
// and a module sees the same calls whatever the size of the reads.
#include "file_input.hpp"
#include "method_module.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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
  alignas(64) static unsigned char buffer[read_buffer_size];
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
    EXPECT_EQ(digest_input_file(input, counting, buffer, message), c.status);
    close_input(input);
    EXPECT_EQ(results, c.results);
    if (c.results == 1) {
      EXPECT_EQ(bytes_seen, 5000u);
    }
  }
}

// A module of plain functions that keeps each DIGESTUPDATE's count and the
// bytes it was given, so a test sees both the calls and what they carried.
std::vector<std::uint32_t> counts;
std::string received;
int results_given = 0;

const method_entries recording = {
    [] {
      counts.clear();
      received.clear();
      return std::int32_t{0};
    },
    [](const unsigned char* bytes, std::uint32_t count) {
      counts.push_back(count);
      received.append(reinterpret_cast<const char*>(bytes), count);
      return std::int32_t{0};
    },
    [](char* text) {
      ++results_given;
      text[0] = '\0';
      return std::int32_t{0};
    },
};

// The calls the module contract gives a message of `length` bytes: a full
// block after another, then the short last block, of 0 bytes after a last
// full one.
std::vector<std::uint32_t> contract_counts(std::size_t length) {
  std::vector<std::uint32_t> expected(length / block_size, block_size);
  expected.push_back(static_cast<std::uint32_t>(length % block_size));
  return expected;
}

// Digests `input` through `recording` and checks the calls and their bytes
// against `content`.
void expect_contract_calls(HFILE input, const std::string& content) {
  alignas(64) static unsigned char buffer[read_buffer_size];
  char message[message_size];
  results_given = 0;
  ASSERT_EQ(digest_input_file(input, recording, buffer, message), NO_ERROR);
  EXPECT_EQ(counts, contract_counts(content.size()));
  EXPECT_TRUE(received == content) << received.size() << " bytes received of "
                                   << content.size();
  EXPECT_EQ(results_given, 1);
}

// Lengths around the read block and around the read buffer, which one read
// fills: the calls must not show where one read ended and the next began.
const std::size_t lengths[] = {0,
                               1,
                               block_size - 1,
                               block_size,
                               block_size + 1,
                               read_buffer_size - 1,
                               read_buffer_size,
                               read_buffer_size + 1,
                               read_buffer_size + block_size,
                               3 * read_buffer_size,
                               3 * read_buffer_size + block_size + 1};

TEST(digest_input_file, gives_a_regular_file_in_blocks_of_the_contract) {
  test_support::scratch_dir dir;
  for (std::size_t length : lengths) {
    SCOPED_TRACE(length);
    const std::string content = test_support::pseudo_random_bytes(length, 5);
    const std::string file = dir.file("data", content);
    HFILE input = 0;
    ASSERT_EQ(open_input_file(file.c_str(), input_open_mode, &input), NO_ERROR);
    expect_contract_calls(input, content);
    close_input(input);
  }
}

TEST(digest_input_file, gathers_a_pipes_odd_sized_writes_into_full_blocks) {
  // Pieces that fall short of a block, cross block and buffer boundaries
  // and end between them; the writer pauses so that reads come short.
  const std::size_t pieces[] = {1, block_size - 1, 7, read_buffer_size + 3, 2 * block_size + 5,
                                read_buffer_size - 11};
  std::size_t length = 0;
  for (std::size_t piece : pieces) length += piece;
  const std::string content = test_support::pseudo_random_bytes(length, 9);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::thread writer([&] {
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
      for (std::size_t done = 0; done < piece;) {
        const ssize_t n = write(ends[1], content.data() + at + done, piece - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      at += piece;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(ends[1]);
  });
  expect_contract_calls(static_cast<HFILE>(ends[0]), content);
  // A loop that stopped early must not leave the writer blocked for ever.
  char rest[4096];
  while (read(ends[0], rest, sizeof rest) > 0) {
  }
  writer.join();
  close(ends[0]);
}

}  // namespace
