#include "scheduler.hpp"

#include "diagnostics.hpp"
#include "protocol.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <map>
#include <vector>

using namespace pool_protocol;

namespace {

// The error of a file whose worker ended twice while reading it: a read
// error, as the system names it (EIO; on Windows ERROR_READ_FAULT).
const APIRET worker_died = native::read_fault;

class process_pool final : public digest_pool {
 public:
  process_pool(std::span<const method_entries> entries,
               std::unique_ptr<native::worker_transport> transport, std::size_t count)
      : entries_(entries), transport_(std::move(transport)), workers_(count) {
    for (std::size_t i = 0; i < count; ++i) start(i);
  }

  bool accepts() const override { return true; }
  void submit(std::uint64_t sequence, digest_job job) override {
    // Standard input is one stream, read here, once and in list order: two
    // workers reading it at once would each digest part of it, and the
    // second "-" of a list is what the first left, the empty message, as
    // coreutils reads it. (A Windows worker's standard input is also its
    // requests.) The jobs before it go out first, so the workers digest
    // them while this process reads.
    if (job.name == "-") {
      send_requests();
      decided_.emplace_back(sequence, digest_here(sequence, job, entries_, watch_));
      return;
    }
    // Sent in runs by collect(): one write to a worker for many jobs.
    job.threads = static_cast<unsigned>(workers_.size());
    jobs_.emplace(sequence, held{std::move(job), 0});
    queue_.push_back(sequence);
  }
  bool busy() const override { return !jobs_.empty() || !decided_.empty(); }
  void collect(const std::function<void(std::uint64_t, digest_outcome)>& done) override {
    send_requests();
    if (decided_.empty() && !jobs_.empty()) {
      receive_outcomes();
      send_requests();
    }
    for (auto& [sequence, outcome] : decided_) done(sequence, std::move(outcome));
    decided_.clear();
  }

 private:
  struct held {
    digest_job job;
    int lost = 0;  // how often a worker ended while it held this job
  };
  struct worker {
    std::deque<std::uint64_t> in_flight;
    bool isolating = false;  // holds one job alone; takes no more until it is done
    std::string received;    // a part of an outcome
  };

  void start(std::size_t index) {
    if (APIRET code = transport_->start(index); code != NO_ERROR) {
      companion::diagnostic("cannot start a worker: %s\n", companion::system_text(code).c_str());
      std::exit(2);
    }
  }

  void send_requests() {
    std::vector<std::string> batches(workers_.size());
    while (!queue_.empty()) {
      const std::uint64_t sequence = queue_.front();
      held& h = jobs_.at(sequence);
      std::size_t best = workers_.size();
      for (std::size_t i = 0; i < workers_.size(); ++i)
        if (!workers_[i].isolating &&
            (best == workers_.size() ||
             workers_[i].in_flight.size() < workers_[best].in_flight.size()))
          best = i;
      if (best == workers_.size() || workers_[best].in_flight.size() >= worker_depth) break;
      // A job whose worker died goes alone to an idle worker, so that a
      // second death is its own and no other job's.
      if (h.lost > 0) {
        if (!workers_[best].in_flight.empty()) break;
        workers_[best].isolating = true;
      }
      append_request(batches[best], sequence, h.job, watch_.read != nullptr);
      workers_[best].in_flight.push_back(sequence);
      queue_.pop_front();
    }
    for (std::size_t i = 0; i < workers_.size(); ++i)
      if (!batches[i].empty() && !transport_->send(i, batches[i])) worker_lost(i);
  }

  void receive_outcomes() {
    std::vector<native::worker_transport::event> events;
    transport_->wait(events);
    for (auto& e : events) {
      if (e.ended) {
        worker_lost(e.worker);
        continue;
      }
      worker& w = workers_[e.worker];
      w.received += e.bytes;
      take_outcomes(w.received, [&](std::uint64_t sequence, digest_outcome o) {
        auto it = std::find(w.in_flight.begin(), w.in_flight.end(), sequence);
        if (it != w.in_flight.end()) w.in_flight.erase(it);
        if (w.in_flight.empty()) w.isolating = false;
        if (jobs_.erase(sequence) != 0) decided_.emplace_back(sequence, std::move(o));
      }, [&](std::uint64_t sequence, std::uint64_t bytes) {
        if (watch_.read != nullptr && jobs_.count(sequence) != 0)
          watch_.read(watch_.context, sequence, bytes);
      });
    }
  }

  // A worker ended (only a module that crashes on some input ends one).
  void worker_lost(std::size_t index) {
    transport_->reap(index);
    worker& w = workers_[index];
    std::vector<std::uint64_t> again;
    for (std::uint64_t sequence : w.in_flight) {
      auto it = jobs_.find(sequence);
      if (it == jobs_.end()) continue;
      held& h = it->second;
      if (++h.lost >= 2) {
        // Reported under the name the worker was reading: the other
        // name when the first names no file.
        decided_.emplace_back(sequence,
                              digest_outcome{worker_died,
                                             !h.job.other_name.empty() && !file_exists(h.job.name),
                                             {}});
        jobs_.erase(it);
      } else {
        again.push_back(sequence);
      }
    }
    w = worker{};
    queue_.insert(queue_.begin(), again.begin(), again.end());
    std::sort(queue_.begin(), queue_.end());
    start(index);
  }

  std::span<const method_entries> entries_;
  std::unique_ptr<native::worker_transport> transport_;
  std::vector<worker> workers_;
  std::map<std::uint64_t, held> jobs_;  // submitted, without an outcome yet
  std::deque<std::uint64_t> queue_;     // of those, the ones no worker holds
  std::vector<std::pair<std::uint64_t, digest_outcome>> decided_;
};

}  // namespace

std::unique_ptr<digest_pool> make_process_pool(const method_entries& entries,
                                               std::unique_ptr<native::worker_transport> transport,
                                               std::size_t count) {
  return make_process_pool(std::span<const method_entries>(&entries, 1), std::move(transport),
                           count);
}

std::unique_ptr<digest_pool> make_process_pool(std::span<const method_entries> methods,
                                               std::unique_ptr<native::worker_transport> transport,
                                               std::size_t count) {
  return std::make_unique<process_pool>(methods, std::move(transport), count);
}
