// The optional part entries of the methods that offer them (BLAKE3, CRC-32,
// CRC-32C), in process: a message cut into parts of the size the module
// gives, the parts digested by DIGESTPART and taken in by DIGESTJOIN, the
// rest by DIGESTUPDATE, gives the text of the message taken whole, and the
// digest of an independent tool: b3sum, Debian's python3-crc32c, zlib's
// crc32 (through the system interpreter). The splits lie around the part
// boundaries, around BLAKE3's 256-chunk buffer of chaining values, and
// after whole parts taken by DIGESTUPDATE.
#include "support/module.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace test_support;

constexpr const char* python = "/usr/bin/python3";
constexpr std::size_t state_bytes = 64;

struct parts_method {
  const char* method;
  std::vector<std::string> peer;  // the argv before the file name
};

std::ostream& operator<<(std::ostream& out, const parts_method& m) { return out << m.method; }

// A peer's lower-case digest of the file, or empty when it cannot run here.
std::string peer_digest_of(const parts_method& m, const std::string& file) {
  if (m.peer.empty()) return {};
  if (m.peer[0] == "b3sum" && !on_path("b3sum")) return {};
  std::vector<std::string> argv = m.peer;
  argv.push_back(file);
  auto r = run_program(argv);
  if (r.status != 0) return {};
  return r.out.substr(0, r.out.find_first_of(" \n"));
}

const std::vector<parts_method>& methods() {
  static const std::vector<parts_method> rows = {
      {"blake3", {"b3sum", "--no-names"}},
      {"crc32",
       {python, "-c", "import sys, zlib; print('%08x' % zlib.crc32(open(sys.argv[1], 'rb').read()))"}},
      {"crc32c",
       {python, "-c",
        "import sys, crc32c; print('%08x' % crc32c.crc32c(open(sys.argv[1], 'rb').read()))"}},
  };
  return rows;
}

std::string lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// One way to take a message in: `updated` whole parts by DIGESTUPDATE, then
// `parts` parts by DIGESTPART, `batch` of them to a DIGESTJOIN, then `tail`
// bytes by DIGESTUPDATE in hashrun's 4096-byte blocks.
struct split {
  const char* name;
  std::uint64_t wanted;  // the part size asked for
  std::uint32_t updated, parts, batch;
  std::size_t tail;
};

// The message's length for the module's part size.
std::size_t length_of(const split& s, std::uint64_t part_bytes) {
  return static_cast<std::size_t>((s.updated + s.parts) * part_bytes) + s.tail;
}

std::string joined_digest(const loaded_module& module, const bytes& message, const split& s) {
  const std::uint64_t part_bytes = module.part_size(s.wanted);
  std::size_t at = 0;
  auto update = [&](std::size_t count) {
    for (const std::size_t end = at + count; at < end;) {
      const std::size_t n = std::min<std::size_t>(4096, end - at);
      module.update(message.data() + at, static_cast<std::uint32_t>(n));
      at += n;
    }
  };
  module.init();
  update(static_cast<std::size_t>(s.updated * part_bytes));
  std::vector<unsigned char> states(std::size_t{s.batch} * state_bytes);
  for (std::uint32_t done = 0; done < s.parts;) {
    const std::uint32_t n = std::min(s.batch, s.parts - done);
    for (std::uint32_t i = 0; i < n; ++i, at += part_bytes)
      module.part(message.data() + at, part_bytes, at, states.data() + i * state_bytes);
    module.join(states.data(), n, part_bytes);
    done += n;
  }
  if (s.parts == 0) module.join(states.data(), 0, part_bytes);  // a join of nothing is nothing
  update(s.tail);
  return module.result_text();
}

// BLAKE3's parts are whole subtrees of 1 KiB chunks; the CRCs take any size,
// so the same rows also try parts of odd sizes there.
constexpr split splits[] = {
    {"empty_message", 1024, 0, 0, 1, 0},
    {"tiny_file_no_parts", 1024, 0, 0, 1, 1},
    {"one_part_one_byte", 1024, 0, 1, 1, 1},
    {"one_part_a_part_less_one", 1024, 0, 1, 1, 1023},
    {"one_part_a_part", 1024, 0, 1, 1, 1024},
    {"one_part_a_part_and_one", 1024, 0, 1, 1, 1025},
    {"two_parts_one_byte", 2048, 0, 2, 2, 1},
    {"three_parts_one_at_a_time", 4096, 0, 3, 1, 4097},
    {"odd_wanted_size", 3000, 0, 5, 2, 3001},
    {"parts_of_a_byte", 1, 0, 7, 3, 1},
    {"many_parts_in_one_join", 1024, 0, 300, 300, 1},
    {"many_parts_then_past_the_chaining_value_buffer", 1024, 0, 37, 5, 600000},
    {"parts_after_whole_parts_taken_by_update", 2048, 3, 5, 4, 2049},
    {"parts_after_a_full_staging_buffer", 32768, 1, 3, 3, 70000},
    {"large_parts", 1 << 20, 0, 3, 2, 1},
    {"large_parts_after_updates_and_a_large_tail", 1 << 19, 2, 2, 1, (1 << 20) + 77},
};

class module_parts : public testing::TestWithParam<parts_method> {
 protected:
  void SetUp() override {
    module_ = std::make_unique<loaded_module>(module_file(GetParam().method));
    ASSERT_TRUE(module_->has_parts()) << GetParam().method << " offers no part entries";
  }
  std::unique_ptr<loaded_module> module_;
  scratch_dir dir_;
};

TEST_P(module_parts, every_split_gives_the_sequential_digest_and_the_peers) {
  const loaded_module& module = *module_;
  const std::string all = pseudo_random_bytes((5 << 20) + 4096, 38);
  for (const split& s : splits) {
    SCOPED_TRACE(s.name);
    const std::uint64_t part_bytes = module.part_size(s.wanted);
    const std::size_t length = length_of(s, part_bytes);
    ASSERT_LE(length, all.size());
    const bytes message(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
    const std::string whole = module.digest(message, 4096);
    EXPECT_EQ(joined_digest(module, message, s), whole);
    const std::string peer = peer_digest_of(
        GetParam(), dir_.file("message", std::string(all.data(), length)));
    if (!peer.empty()) {
      EXPECT_EQ(lower(whole), peer);
    }
  }
}

TEST_P(module_parts, part_sizes_follow_the_method_unit) {
  const bool blake3 = std::string(GetParam().method) == "blake3";
  struct row { std::uint64_t wanted, blake3, crc; };
  for (const row& r : std::initializer_list<row>{{1, 1024, 1},
                                                  {1023, 1024, 1023},
                                                  {1024, 1024, 1024},
                                                  {2047, 1024, 2047},
                                                  {2048, 2048, 2048},
                                                  {(1 << 20) + 1, 1 << 20, (1 << 20) + 1},
                                                  {~std::uint64_t{0}, std::uint64_t{1} << 63, ~std::uint64_t{0}}})
    EXPECT_EQ(module_->part_size(r.wanted), blake3 ? r.blake3 : r.crc) << r.wanted;
}

TEST_P(module_parts, parts_on_several_threads_at_once_give_the_states_alone) {
  const loaded_module& module = *module_;
  const std::uint64_t part_bytes = module.part_size(65536);
  constexpr std::uint32_t parts = 24;
  constexpr std::uint32_t threads = 6;
  const std::string data = pseudo_random_bytes(parts * part_bytes, 39);
  const auto* bytes_at = reinterpret_cast<const unsigned char*>(data.data());
  auto states_of = [&](std::uint32_t first, std::vector<unsigned char>& out) {
    out.assign(std::size_t{parts} * state_bytes, 0);
    for (std::uint32_t k = 0; k < parts; ++k) {
      const std::uint32_t i = (first + k) % parts;
      module.part(bytes_at + i * part_bytes, part_bytes, i * part_bytes, out.data() + i * state_bytes);
    }
  };
  std::vector<unsigned char> alone;
  states_of(0, alone);
  std::array<std::vector<unsigned char>, threads> at_once;
  std::vector<std::thread> running;
  for (std::uint32_t t = 0; t < threads; ++t)
    running.emplace_back(states_of, t * 5, std::ref(at_once[t]));
  for (auto& thread : running) thread.join();
  for (std::uint32_t t = 0; t < threads; ++t) EXPECT_EQ(at_once[t], alone) << "thread " << t;
}

INSTANTIATE_TEST_SUITE_P(methods, module_parts, testing::ValuesIn(methods()),
                         [](const auto& info) { return std::string(info.param.method); });

}  // namespace
