// The pool's scheduler over a transport that plays its workers by script,
// so that each of its rules is seen on its own: outcomes sent whole or in
// pieces, a worker that ends with requests in flight, a job whose worker
// ends twice, a slow worker beside quick ones, and a worker that can no
// longer be written to. The real transports are driven by the black-box
// tests; here no process is started.
#include "protocol.hpp"
#include "scheduler.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using native::worker_transport;

// A scripted worker reads its requests and answers by the job's name:
// "crash..." ends the worker, dropping every request it holds; "split..."
// is answered in two pieces; "slow..." only after the worker has been
// waited on three times; any other name at once. The outcome's text is the
// name itself.
class scripted_transport final : public worker_transport {
 public:
  explicit scripted_transport(std::size_t count) : workers_(count) {}

  APIRET start(std::size_t index) override {
    workers_[index] = worker{};
    workers_[index].alive = true;
    ++starts;
    return NO_ERROR;
  }
  bool send(std::size_t index, const std::string& bytes) override {
    worker& w = workers_[index];
    if (!w.alive || w.refuses_writes) return false;
    std::string in = bytes;
    while (!in.empty()) {
      pool_protocol::request_header header;
      std::memcpy(&header, in.data(), sizeof header);
      w.requests.push_back({header.sequence, in.substr(sizeof header, header.name_size)});
      in.erase(0, sizeof header + header.name_size + header.other_size);
      ++requests_sent;
    }
    max_in_flight = std::max(max_in_flight, w.requests.size());
    return true;
  }
  void wait(std::vector<event>& events) override {
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      worker& w = workers_[i];
      if (!w.alive || w.requests.empty()) continue;
      auto [sequence, name] = w.requests.front();
      if (name.starts_with("crash")) {
        w.alive = false;
        events.push_back({i, {}, true});
        continue;
      }
      if (name.starts_with("slow") && ++w.waits < 3) continue;
      w.waits = 0;
      w.requests.pop_front();
      std::string out;
      pool_protocol::append_outcome(out, sequence, digest_outcome{NO_ERROR, false, name});
      if (name.starts_with("split")) {
        events.push_back({i, out.substr(0, 5), false});
        events.push_back({i, out.substr(5), false});
      } else {
        events.push_back({i, out, false});
      }
    }
  }
  void reap(std::size_t index) override {
    workers_[index].alive = false;
    ++reaps;
  }
  void refuse_writes(std::size_t index) { workers_[index].refuses_writes = true; }

  std::size_t starts = 0, reaps = 0, requests_sent = 0, max_in_flight = 0;

 private:
  struct worker {
    bool alive = false;
    bool refuses_writes = false;
    int waits = 0;
    std::deque<std::pair<std::uint64_t, std::string>> requests;
  };
  std::vector<worker> workers_;
};

struct scheduler_case {
  const char* what;
  std::size_t workers;
  std::vector<std::string> names;
  // The names whose outcome is the read error of a job whose worker ended
  // twice; every other name's outcome is its digest.
  std::set<std::string> lost;
  std::size_t starts;  // workers started in all, restarts included
  bool refuse_first_write = false;
};

const scheduler_case cases[] = {
    {"outcomes_in_any_order", 2, {"a", "b", "c", "d", "e"}, {}, 2},
    {"outcome_in_pieces", 2, {"split1", "a", "split2"}, {}, 2},
    {"death_with_requests_in_flight_requeues_them", 1, {"a", "b", "crash", "c", "d"}, {"crash"},
     3},
    // crash1, crash2 and c go to the first worker; its death requeues all
    // three, each then alone on an idle worker: the two crashes end theirs
    // once more and are lost, c is digested.
    {"second_death_is_the_jobs_own", 2, {"crash1", "a", "crash2", "b", "c"}, {"crash1", "crash2"},
     5},
    {"slow_worker_beside_quick_ones", 3, {"slow1", "a", "b", "slow2", "c", "d", "e"}, {}, 3},
    {"worker_that_cannot_be_written_to_is_replaced", 2, {"a", "b", "c"}, {}, 3, true},
};

TEST(pool_scheduler, rules_over_a_scripted_transport) {
  const method_entries unused{};
  for (const scheduler_case& c : cases) {
    SCOPED_TRACE(c.what);
    auto owned = std::make_unique<scripted_transport>(c.workers);
    scripted_transport& transport = *owned;
    auto pool = make_process_pool(unused, std::move(owned), c.workers);
    if (c.refuse_first_write) transport.refuse_writes(0);
    std::map<std::uint64_t, digest_outcome> got;
    auto keep = [&](std::uint64_t sequence, digest_outcome o) {
      EXPECT_TRUE(got.emplace(sequence, std::move(o)).second) << "outcome twice for " << sequence;
    };
    for (std::uint64_t i = 0; i < c.names.size(); ++i) pool->submit(i, {c.names[i], {}});
    for (int rounds = 0; pool->busy() && rounds < 1000; ++rounds) pool->collect(keep);
    ASSERT_FALSE(pool->busy());
    ASSERT_EQ(got.size(), c.names.size());
    for (std::uint64_t i = 0; i < c.names.size(); ++i) {
      SCOPED_TRACE(c.names[i]);
      const digest_outcome& o = got.at(i);
      if (c.lost.count(c.names[i]) != 0) {
        EXPECT_EQ(o.code, native::read_fault);
        EXPECT_EQ(o.text, "");
      } else {
        EXPECT_EQ(o.code, NO_ERROR);
        EXPECT_EQ(o.text, c.names[i]);
      }
    }
    EXPECT_EQ(transport.starts, c.starts);
  }
}

// The requests go out in runs up to a worker's depth before any outcome is
// collected, so that a worker is never left waiting for its next file; a
// pool that sent one at a time would still give every outcome.
TEST(pool_scheduler, fills_each_worker_to_its_depth) {
  auto owned = std::make_unique<scripted_transport>(2);
  scripted_transport& transport = *owned;
  const method_entries unused{};
  auto pool = make_process_pool(unused, std::move(owned), 2);
  for (std::uint64_t i = 0; i < 1000; ++i) pool->submit(i, {std::to_string(i), {}});
  std::size_t outcomes = 0;
  pool->collect([&](std::uint64_t, digest_outcome) { ++outcomes; });
  EXPECT_EQ(transport.max_in_flight, pool_protocol::worker_depth);
  EXPECT_GE(transport.requests_sent, 2 * pool_protocol::worker_depth);
  while (pool->busy()) pool->collect([&](std::uint64_t, digest_outcome) { ++outcomes; });
  EXPECT_EQ(outcomes, 1000u);
}

}  // namespace
