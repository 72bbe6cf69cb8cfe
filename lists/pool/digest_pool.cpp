/*
 * Digests files with one or several bound methods, in this process or in workers. digest_named
 * runs a job through digest_one and falls back to its other name; the serial pool reaches it
 * through digest_here, and workers through serve_requests. digest_worker_main is the life of a
 * worker started as a program of its own: it binds its methods, then serves requests. Pools keep
 * only a span of the methods, so the caller's entries have to outlive them.
 */
#include "digest_pool.hpp"

#include "file_input.hpp"
#include "method_probe.hpp"
#include "part_digest.hpp"
#include "protocol.hpp"
#include "scheduler.hpp"

#include <cstring>

namespace {

digest_outcome digest_one(const std::string& name, const digest_job& job,
                          std::span<const method_entries> methods, const open_watch* watch,
                          const read_watch* reading) {
  // On a cache line's boundary, as hashrun's own buffer: the vector steps
  // load whole 32- and 64-byte stripes. One for each thread that digests,
  // kept between files: a buffer of this size allocated for each file would
  // be mapped and faulted in anew each time.
  alignas(64) static thread_local unsigned char buffer[read_buffer_size];
  char message[message_size];
  HFILE input = 0;
  // Tested before the name, so a walked file called "-" is opened as a file. Otherwise "-" opens
  // nothing and input stays 0, standard input.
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
  APIRET rc = NO_ERROR;
  std::vector<char> messages;
  // Only a single method can have the file read in parts by job.threads. Several methods share one
  // read, and each gets its own zeroed slot of message_size bytes in messages, method i at i *
  // message_size.
  if (methods.size() == 1) {
    std::memset(message, 0, sizeof message);
    rc = digest_opened_file(input, methods[0], job.threads, read_buffer(buffer),
                            message_buffer(message, message_size), reading);
  } else {
    messages.assign(methods.size() * message_size, '\0');
    rc = digest_input_file_each(input, methods, read_buffer(buffer), messages, reading);
  }
  // Closed before rc is looked at, so a failed read does not leak the handle.
  if (input != 0) close_input(input);
  if (rc != NO_ERROR) return {rc, false, {}};
  if (methods.size() == 1) {
    // The string is built by scanning for a NUL, so a text without one must be turned away first
    // or the scan would leave the buffer.
    if (!digest_text_ends(message)) return {NO_ERROR, false, {}, true};
    return {NO_ERROR, false, std::string(message)};
  }
  digest_outcome o;
  for (std::size_t i = 0; i < methods.size(); ++i) {
    const char* text = messages.data() + i * message_size;
    digest_outcome::method_text t;
    if (digest_text_ends(text))
      t.text = text;
    else
      t.unended = true;
    // The first method fills the outcome's own fields and the others go to more, which thus holds
    // one text fewer than there are methods: two for three methods.
    if (i == 0) {
      o.text = std::move(t.text);
      o.unended = t.unended;
    } else {
      o.more.push_back(std::move(t));
    }
  }
  return o;
}

}  // namespace

digest_outcome digest_here(std::uint64_t sequence, const digest_job& job,
                           std::span<const method_entries> entries, const byte_watch& watch) {
  if (watch.read == nullptr) return digest_named(job, entries);
  // Pairs the watch with the job's number, because read_watch takes a plain function pointer and
  // its lambda can capture nothing. It lives on the stack, which is enough as the digest is over
  // before this returns.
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
  explicit serial_pool(std::span<const method_entries> entries) : entries_(entries) {}
  // There is room for one job: a second submit before collect would overwrite the first.
  bool accepts() const override { return !held_; }
  void submit(std::uint64_t sequence, digest_job job) override {
    sequence_ = sequence;
    job_ = std::move(job);
    held_ = true;
  }
  bool busy() const override { return held_; }
  void collect(const std::function<void(std::uint64_t, digest_outcome)>& done) override {
    if (!held_) return;
    // Cleared before done runs, so done may submit the next job. The digest is an argument of that
    // call and is finished by then, so job_ may be replaced.
    held_ = false;
    done(sequence_, digest_here(sequence_, job_, entries_, watch_));
  }

 private:
  std::span<const method_entries> entries_;
  digest_job job_;
  std::uint64_t sequence_ = 0;
  bool held_ = false;
};

}  // namespace

// A file that is there but cannot be opened, for lack of permission say, counts as existing; only
// a code that is_missing accepts gives false.
bool file_exists(const std::string& name) {
  HFILE input = 0;
  const APIRET rc = open_input_file(
      name.c_str(), OPEN_FLAGS_NOWAIT | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, &input);
  if (rc == NO_ERROR) close_input(input);
  return rc == NO_ERROR || !is_missing(rc);
}

digest_outcome digest_named(const digest_job& job, const method_entries& entries,
                            const open_watch* watch, const read_watch* reading) {
  return digest_named(job, std::span<const method_entries>(&entries, 1), watch, reading);
}

digest_outcome digest_named(const digest_job& job, std::span<const method_entries> entries,
                            const open_watch* watch, const read_watch* reading) {
  digest_outcome o = digest_one(job.name, job, entries, watch, reading);
  if (o.code != NO_ERROR && !job.other_name.empty() && is_missing(o.code)) {
    digest_outcome other = digest_one(job.other_name, job, entries, watch, reading);
    other.other_name = true;
    // When both names are missing, the first name's outcome is returned, so the error concerns
    // job.name. Any other failure of the second name is returned as its own.
    if (!is_missing(other.code)) return other;
  }
  return o;
}

// The span points at the caller's entries without copying them, so they have to outlive the pool
// here as well.
std::unique_ptr<digest_pool> make_serial_pool(const method_entries& entries) {
  return std::make_unique<serial_pool>(std::span<const method_entries>(&entries, 1));
}

std::unique_ptr<digest_pool> make_digest_pool(const method_entries& entries, const char* method,
                                              long jobs) {
  return make_digest_pool(std::span<const method_entries>(&entries, 1), method, jobs);
}

std::unique_ptr<digest_pool> make_digest_pool(std::span<const method_entries> methods,
                                              const std::string& method_list, long jobs) {
  const std::size_t count = static_cast<std::size_t>(jobs);
  // A forked worker serves its stream through this process's bindings.
  auto body = [methods](const native::worker_channel& channel) {
    pool_protocol::serve_requests(channel, methods);
  };
  return make_process_pool(methods, native::make_worker_transport(count, body, method_list.c_str()),
                           count);
}

bool is_worker_call(int argc, char** argv, std::string& method) {
  return native::is_worker_call(argc, argv, method);
}

int digest_worker_main(const std::string& method) {
  // One module for each method of the comma-joined list, in its order.
  std::vector<method_entries> methods;
  // For "a,b" at is 0, then 2, then 4, which is past the size of 3 and ends the loop. The <= lets
  // a name after a trailing comma through as an empty one, to be judged by bind_method.
  for (std::size_t at = 0; at <= method.size();) {
    std::size_t comma = method.find(',', at);
    if (comma == std::string::npos) comma = method.size();
    companion::bound_method bound;
    if (!companion::bind_method(method.substr(at, comma - at).c_str(), bound)) return 2;
    methods.push_back(bound.entries);
    at = comma + 1;
  }
  pool_protocol::serve_requests(native::parent_channel(), methods);
  return 0;
}
