// A large regular file read in parts on several threads, for a module with
// the part entries: the same digest as the sequential read of the same
// bytes, for sizes around the threshold and the part boundaries; the
// sequential read kept for standard input, one CPU, -j 1 and modules
// without all three entries; a file that shrinks or grows while its parts
// are read digested as one view of it; a failed read of a part the file's
// error.
//
// XPARTS.DLL's text is a position-weighted sum and the length (the digest),
// then the count of parts joined, or FFFFFFFF when the caller broke the part
// contract (tests/modules/parts.cpp).
#include "part_digest.hpp"
#include "support/command_line.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <algorithm>
#include <string>

namespace {

using namespace test_support;

constexpr std::uint64_t mib = 1u << 20;
constexpr std::uint64_t threshold = part_threshold;
constexpr std::uint64_t part = part_bytes_wanted;
static_assert(threshold % part == 0 && part % 4096 == 0);

// XPARTS.DLL's text for `bytes` after `parts` parts were joined.
std::string parts_text(const std::string& bytes, std::uint64_t parts) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    sum += static_cast<unsigned char>(bytes[i]) * static_cast<std::uint64_t>(i + 1);
  char text[64];
  std::snprintf(text, sizeof text, "%016" PRIX64 "%016" PRIX64 "%08" PRIX64, sum,
                static_cast<std::uint64_t>(bytes.size()), parts);
  return text;
}

class part_digest : public command_line_test {
 protected:
  void SetUp() override { module_path_ = test_module_dir() + ":" + shipped_module_dir(); }
};

struct size_case {
  const char* name;
  std::uint64_t size;
  const char* part_bytes;  // that XPARTS.DLL answers; nullptr: the size asked for
  std::uint64_t parts;     // joined; 0 for the sequential read
};

// Every byte once, in its place, whatever the split: the parts end where
// at least one byte is left for the blocks, and the tail's blocks end in
// the short block, 0 bytes when the tail fills its last block.
TEST_F(part_digest, every_split_gives_the_sequential_digest) {
  const std::string odd = std::to_string(mib + 1);
  const std::string half_most = std::to_string(part_bytes_most / 2);
  const std::string too_large = std::to_string(part_bytes_most + 4096);
  const std::uint64_t n = threshold / part;  // parts of the threshold's size
  const size_case cases[] = {
      {"below_the_threshold", threshold - 1, nullptr, 0},
      {"at_the_threshold", threshold, nullptr, n - 1},
      {"one_byte_past_a_part", threshold + 1, nullptr, n},
      {"one_byte_short_of_a_part", threshold + part - 1, nullptr, n},
      {"a_tail_of_one_whole_part", threshold + part, nullptr, n},
      {"a_tail_of_one_byte", threshold + part + 1, nullptr, n + 1},
      {"a_tail_of_one_block", threshold + 4096, nullptr, n},
      {"parts_not_of_whole_blocks", threshold + 5, odd.c_str(), (threshold + 4) / (mib + 1)},
      {"more_parts_than_the_states_held_at_once", threshold + 7, "4096", threshold / 4096},
      {"two_parts", part_bytes_most + 1, half_most.c_str(), 2},
      {"one_part_reads_sequentially", part_bytes_most, half_most.c_str(), 0},
      {"a_part_size_of_0_reads_sequentially", threshold, "0", 0},
      {"a_part_too_large_reads_sequentially", 3 * part_bytes_most, too_large.c_str(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = pseudo_random_bytes(c.size, 7);
    const std::string file = dir_.file("f", content);
    run_options options;
    if (c.part_bytes != nullptr) options.env["HASHRUN_TEST_PART_BYTES"] = c.part_bytes;
    expect_run({"parts", file}, parts_text(content, c.parts) + " " + file + "\n", "", 0, options);
  }
}

// The methods with the part entries, read in parts, give the digests of
// their sequential read (standard input) and of the peers: b3sum, zlib's
// crc32 through python3.
TEST_F(part_digest, methods_with_part_entries_agree_with_the_sequential_read_and_peers) {
  const bool b3sum = on_path("b3sum") && !emulated();
  const bool python = on_path("python3") && !emulated();
  for (const std::uint64_t size :
       {threshold - 1, threshold, threshold + 1, threshold + 4096, threshold + part + 1}) {
    const std::string content = pseudo_random_bytes(size, 11);
    const std::string file = dir_.file("f", content);
    run_options from_file;
    from_file.input_file = file;
    for (const char* method : {"crc32", "crc32c", "blake3"}) {
      SCOPED_TRACE(std::string(method) + " " + std::to_string(size));
      const auto whole = run({method, file});
      const auto streamed = run({method, "-"}, from_file);
      ASSERT_EQ(whole.status, 0) << whole.err;
      EXPECT_EQ(first_word(whole.out), first_word(streamed.out));
      std::string peer;
      if (std::string(method) == "blake3" && b3sum) {
        peer = first_word(run_program({"b3sum", "--no-names", file}).out);
      } else if (std::string(method) == "crc32" && python) {
        peer = first_word(run_program({"python3", "-c",
                                       "import sys, zlib; print('%08x' % zlib.crc32("
                                       "open(sys.argv[1], 'rb').read()))",
                                       file})
                              .out);
      }
      while (!peer.empty() && peer.back() == '\n') peer.pop_back();
      if (peer.empty()) continue;
      for (char& c : peer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(first_word(whole.out), peer);
    }
  }
}

// Standard input, even a regular file's, one CPU of affinity, and a module
// with two of the three entries keep the sequential read.
TEST_F(part_digest, sequential_read_where_parts_do_not_apply) {
  const std::string content = pseudo_random_bytes(threshold + 1, 3);
  const std::string file = dir_.file("f", content);
  run_options from_file;
  from_file.input_file = file;
  expect_run({"parts", "-"}, parts_text(content, 0) + " -\n", "", 0, from_file);
  expect_run({"parts2", file}, parts_text(content, 0) + " " + file + "\n", "", 0);
  if (emulated() || !on_path("taskset")) GTEST_SKIP() << "no taskset to run on one CPU";
  program_ = "taskset";
  expect_run({"-c", "0", hashrun_program(), "parts", file},
             parts_text(content, 0) + " " + file + "\n", "", 0);
}

// The companions read a large file in parts across their jobs, and with
// -j 1 in one sequential read; a small file beside it is read as before.
TEST_F(part_digest, companions_read_parts_across_their_jobs) {
  const std::string content = pseudo_random_bytes(threshold + 1, 4);
  const std::string file = dir_.file("f", content);
  const std::string small = dir_.file("s", "abc");
  const std::string small_line = parts_text("abc", 0);
  const std::string in_parts = parts_text(content, threshold / part);
  const std::string sequential = parts_text(content, 0);
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  program_ = hashrun_sum_program();
  expect_run({"-j", "3", "parts", file, small},
             lower(in_parts) + "  " + file + "\n" + lower(small_line) + "  " + small + "\n", "", 0);
  expect_run({"-j", "1", "parts", file}, lower(sequential) + "  " + file + "\n", "", 0);
  program_ = hashrun_check_program();
  const std::string list = dir_.file("list", lower(in_parts) + "  " + file + "\n");
  expect_run({"-j", "3", "parts", list}, file + ": OK\n", "", 0);
  expect_run({"-j", "1", "parts", list}, file + ": FAILED\n",
             "hashrun-check: WARNING: 1 computed checksum did NOT match\n", 1);
}

// A module that ends its process in a part ends a worker: that file's
// result is a read error, and the files beside it are digested.
TEST_F(part_digest, crash_in_a_part_costs_that_file_only) {
  std::string content = pseudo_random_bytes(threshold + 1, 6);
  content.replace(part * 3, 5, "CRASH");
  const std::string file = dir_.file("f", content);
  const std::string small = dir_.file("s", "abc");
  std::string text = parts_text("abc", 0);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  program_ = hashrun_sum_program();
  expect_run({"-j", "3", "parts", file, small}, text + "  " + small + "\n",
             "hashrun-sum: " + file + ": Input/output error\n", 1);
}

struct change_case {
  const char* name;
  std::uint64_t after;  // bytes delivered before the change
  std::string change;   // HASHRUN_TEST_CHANGE
  std::uint64_t size;   // of the file after the change
};

// A file cut or grown while its parts are read is read again from its
// start: its digest is that of the file as it is then, never of parts of
// the one size and a tail of the other.
TEST_F(part_digest, file_changed_while_its_parts_are_read_gives_one_view) {
  const std::uint64_t size = threshold + 4 * mib + 100;
  const std::string content = pseudo_random_bytes(size, 9);
  const change_case cases[] = {
      {"cut_among_the_parts", 3 * mib, "truncate:5242880", 5 * mib},
      {"cut_in_the_tail", 4 * mib, "truncate:" + std::to_string(size - 50), size - 50},
      {"grown_among_the_parts", 3 * mib, "append:1000", size + 1000},
      {"grown_after_the_last_byte_was_read", size, "append:1", size + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.file("f.changing", content);
    run_options options;
    options.env["LD_PRELOAD"] = shim_library();
    options.env["HASHRUN_TEST_CHANGE_AFTER"] = std::to_string(c.after);
    options.env["HASHRUN_TEST_CHANGE"] = c.change;
    std::string now = content.substr(0, std::min(size, c.size));
    now.resize(c.size, 'g');  // the shim appends 'g's
    expect_run({"parts", file}, parts_text(now, 0) + " " + file + "\n", "", 0, options);
  }
}

// A failed read in any part ends the file's digest with that read's error,
// as a failed sequential read does.
TEST_F(part_digest, failed_read_of_a_part_is_the_files_error) {
  const std::string file = dir_.file("f.failing", pseudo_random_bytes(threshold + 1, 2));
  run_options options;
  options.env["LD_PRELOAD"] = shim_library();
  // In the first part, among the parts, in the tail.
  for (const std::uint64_t after : {std::uint64_t{0}, 3 * mib, threshold}) {
    SCOPED_TRACE(after);
    options.env["HASHRUN_TEST_FAIL_AFTER"] = std::to_string(after);
    expect_run({"parts", file}, "", file + " Input/output error\n", EIO, options);
  }
  program_ = hashrun_sum_program();
  options.env["HASHRUN_TEST_FAIL_AFTER"] = "3145728";
  expect_run({"-j", "3", "parts", file}, "", "hashrun-sum: " + file + ": Input/output error\n", 1,
             options);
}

}  // namespace
