#include "digest_pool.hpp"

#include "file_input.hpp"
#include "method_probe.hpp"
#include "protocol.hpp"
#include "scheduler.hpp"

#include <cstring>

namespace {

digest_outcome digest_one(const std::string& name, const digest_job& job,
                          const method_entries& entries, const open_watch* watch,
                          const read_watch* reading) {
  // On a cache line's boundary, as hashrun's own block: the vector steps
  // load whole 32- and 64-byte stripes.
  alignas(64) unsigned char block[block_size];
  char message[message_size];
  HFILE input = 0;
  if (job.opening == job_opening::walked) {
    bool same = false;
    if (APIRET rc =
            open_walked_file(name.c_str(), input_open_mode, job.seen, job.followed, &input, &same);
        rc != NO_ERROR)
      return {rc, false, {}};
    if (!same) return {NO_ERROR, false, {}, false, true};
  } else if (name != "-") {
    const ULONG wait = job.opening == job_opening::wait ? 0 : OPEN_FLAGS_NOWAIT;
    if (APIRET rc = open_input_file(name.c_str(), input_open_mode | wait, &input); rc != NO_ERROR)
      return {rc, false, {}};
  }
  if (watch != nullptr) watch->opened(watch->context, input);
  // The text buffer starts as zero bytes for each file, as the module
  // guide promises: a module may append to what it finds there.
  std::memset(message, 0, sizeof message);
  APIRET rc = digest_input_file(input, entries, read_block(block, block_size),
                                message_buffer(message, message_size), reading);
  if (input != 0) close_input(input);
  if (rc != NO_ERROR) return {rc, false, {}};
  if (!digest_text_ends(message)) return {NO_ERROR, false, {}, true};
  return {NO_ERROR, false, std::string(message)};
}

}  // namespace

digest_outcome digest_here(std::uint64_t sequence, const digest_job& job,
                           const method_entries& entries, const byte_watch& watch) {
  if (watch.read == nullptr) return digest_named(job, entries);
  struct reported {
    const byte_watch& watch;
    std::uint64_t sequence;
  } to{watch, sequence};
  const read_watch reading{[](void* c, std::uint64_t bytes) {
                             auto& r = *static_cast<reported*>(c);
                             r.watch.read(r.watch.context, r.sequence, bytes);
                           },
                           &to};
  return digest_named(job, entries, nullptr, &reading);
}

namespace {

// Digests each job when its outcome is collected: one at a time, so that
// every outcome before it is out before the next file is read.
class serial_pool final : public digest_pool {
 public:
  explicit serial_pool(const method_entries& entries) : entries_(entries) {}
  bool accepts() const override { return !held_; }
  void submit(std::uint64_t sequence, digest_job job) override {
    sequence_ = sequence;
    job_ = std::move(job);
    held_ = true;
  }
  bool busy() const override { return held_; }
  void collect(const std::function<void(std::uint64_t, digest_outcome)>& done) override {
    if (!held_) return;
    held_ = false;
    done(sequence_, digest_here(sequence_, job_, entries_, watch_));
  }

 private:
  const method_entries& entries_;
  digest_job job_;
  std::uint64_t sequence_ = 0;
  bool held_ = false;
};

}  // namespace

bool file_exists(const std::string& name) {
  HFILE input = 0;
  const APIRET rc = open_input_file(
      name.c_str(), OPEN_FLAGS_NOWAIT | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, &input);
  if (rc == NO_ERROR) close_input(input);
  return rc == NO_ERROR || !is_missing(rc);
}

digest_outcome digest_named(const digest_job& job, const method_entries& entries,
                            const open_watch* watch, const read_watch* reading) {
  digest_outcome o = digest_one(job.name, job, entries, watch, reading);
  if (o.code != NO_ERROR && !job.other_name.empty() && is_missing(o.code)) {
    digest_outcome other = digest_one(job.other_name, job, entries, watch, reading);
    other.other_name = true;
    if (!is_missing(other.code)) return other;
  }
  return o;
}

std::unique_ptr<digest_pool> make_serial_pool(const method_entries& entries) {
  return std::make_unique<serial_pool>(entries);
}

std::unique_ptr<digest_pool> make_digest_pool(const method_entries& entries, const char* method,
                                              long jobs) {
  const std::size_t count = static_cast<std::size_t>(jobs);
  // A forked worker serves its stream through this process's binding.
  auto body = [&entries](const native::worker_channel& channel) {
    pool_protocol::serve_requests(channel, entries);
  };
  return make_process_pool(entries, native::make_worker_transport(count, body, method), count);
}

bool is_worker_call(int argc, char** argv, std::string& method) {
  return native::is_worker_call(argc, argv, method);
}

int digest_worker_main(const std::string& method) {
  companion::bound_method bound;
  if (!companion::bind_method(method.c_str(), bound)) return 2;
  pool_protocol::serve_requests(native::parent_channel(), bound.entries);
  return 0;
}
