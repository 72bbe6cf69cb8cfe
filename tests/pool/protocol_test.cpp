// The outcomes' wire form: what a worker appends, the pool takes back the
// same, however the bytes are cut on their way, several methods' texts
// (with one that had no end) among them, and the counts of bytes read of
// a progress display between them, none taken for an outcome.
#include "protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using outcome_list = std::vector<std::pair<std::uint64_t, digest_outcome>>;

void expect_same(const outcome_list& got, const outcome_list& sent) {
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const digest_outcome &a = got[i].second, &b = sent[i].second;
    EXPECT_EQ(got[i].first, sent[i].first);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.other_name, b.other_name);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.unended, b.unended);
    EXPECT_EQ(a.skipped, b.skipped);
    ASSERT_EQ(a.more.size(), b.more.size());
    for (std::size_t k = 0; k < b.more.size(); ++k) {
      EXPECT_EQ(a.more[k].text, b.more[k].text);
      EXPECT_EQ(a.more[k].unended, b.more[k].unended);
    }
  }
}

TEST(pool_protocol, outcomes_come_back_whole_however_the_bytes_are_cut) {
  outcome_list sent;
  sent.emplace_back(1, digest_outcome{NO_ERROR, false, "900150983cd24fb0d6963f7d28e17f72"});
  digest_outcome several{NO_ERROR, true, "aa"};
  several.more = {{"bbbb", false}, {"", true}, {"cccccc", false}};
  sent.emplace_back(7, several);
  sent.emplace_back(8, digest_outcome{2, false, {}});
  digest_outcome first_unended{NO_ERROR, false, {}, true};
  first_unended.more = {{"dd", false}};
  sent.emplace_back(9, first_unended);
  std::string bytes;
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> counts = {
      {7, 1u << 20}, {7, 5000000}, {9, 0}};
  for (const auto& [sequence, o] : sent) {
    for (const auto& [of, read] : counts)
      if (of == sequence) pool_protocol::append_read(bytes, of, read);
    pool_protocol::append_outcome(bytes, sequence, o);
  }

  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    outcome_list got;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> read;
    auto done = [&](std::uint64_t sequence, digest_outcome o) {
      got.emplace_back(sequence, std::move(o));
    };
    auto counted = [&](std::uint64_t sequence, std::uint64_t bytes) {
      read.emplace_back(sequence, bytes);
    };
    std::string received = bytes.substr(0, cut);
    pool_protocol::take_outcomes(received, done, counted);
    received += bytes.substr(cut);
    pool_protocol::take_outcomes(received, done, counted);
    EXPECT_TRUE(received.empty());
    expect_same(got, sent);
    EXPECT_EQ(read, counts);
  }
}

}  // namespace
