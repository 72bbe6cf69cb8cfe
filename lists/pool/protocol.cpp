/*
 * Carries digest jobs and their outcomes between a pool and its workers as bytes. Each message is
 * a fixed header, copied as it lies in memory, followed by texts whose lengths the header gives,
 * so both ends need the same struct layouts. serve_requests is the worker's loop: it reads
 * requests through request_stream, digests each with digest_named, and gathers outcomes to save
 * writes.
 */
#include "protocol.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace pool_protocol {

void append_request(std::string& out, std::uint64_t sequence, const digest_job& job,
                    bool progress) {
  const auto flags = static_cast<std::uint8_t>((job.followed ? request_followed : 0) |
                                               (job.seen.regular ? request_regular : 0) |
                                               (progress ? request_progress : 0));
  // threads travels in 16 bits and is capped, not wrapped: 70000 goes out as 65535.
  request_header header{sequence,
                        job.seen.device,
                        job.seen.file,
                        static_cast<std::uint32_t>(job.name.size()),
                        static_cast<std::uint32_t>(job.other_name.size()),
                        job.opening,
                        flags,
                        static_cast<std::uint16_t>(std::min(job.threads, 65535u)),
                        {}};
  out.append(reinterpret_cast<const char*>(&header), sizeof header);
  out += job.name;
  out += job.other_name;
}

void append_outcome(std::string& out, std::uint64_t sequence, const digest_outcome& o) {
  const auto flags = static_cast<std::uint16_t>((o.other_name ? outcome_other_name : 0) |
                                                (o.unended ? outcome_unended : 0) |
                                                (o.skipped ? outcome_skipped : 0) |
                                                (o.more.empty() ? 0 : outcome_more));
  outcome_header header{sequence, o.code, flags, static_cast<std::uint16_t>(o.text.size())};
  out.append(reinterpret_cast<const char*>(&header), sizeof header);
  out += o.text;
  // The count is written only when outcome_more is set, so a reader has to test that flag first.
  // Three methods give the header, the first text, a count of 2 and then two smaller headers, each
  // with its text.
  if (o.more.empty()) return;
  const auto count = static_cast<std::uint16_t>(o.more.size());
  out.append(reinterpret_cast<const char*>(&count), sizeof count);
  for (const digest_outcome::method_text& t : o.more) {
    const more_header more{static_cast<std::uint16_t>(t.text.size()),
                           static_cast<std::uint16_t>(t.unended ? 1 : 0)};
    out.append(reinterpret_cast<const char*>(&more), sizeof more);
    out += t.text;
  }
}

void append_read(std::string& out, std::uint64_t sequence, std::uint64_t bytes) {
  // Uses the outcome's header with the eight bytes of the count in place of a text, so a reader
  // can take in both kinds alike and tell them apart by the flag.
  const outcome_header header{sequence, 0, outcome_progress, sizeof bytes};
  out.append(reinterpret_cast<const char*>(&header), sizeof header);
  out.append(reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// Fills all of out or returns false at the end of the stream, perhaps with a part written. The
// buffer is refilled only when empty, so no unread byte is lost. A size of 0 succeeds without
// reading, as for an empty other_name.
bool request_stream::read(void* out, std::size_t size) {
  char* to = static_cast<char*>(out);
  while (size > 0) {
    if (next_ == end_) {
      end_ = channel_.read(channel_.context, buffer_, sizeof buffer_);
      next_ = 0;
      if (end_ == 0) return false;
    }
    std::size_t n = std::min(size, end_ - next_);
    std::memcpy(to, buffer_ + next_, n);
    next_ += n;
    to += n;
    size -= n;
  }
  return true;
}

// Tells whether the next request can be read without waiting on the channel. The header is copied
// out, as it may lie unaligned in the buffer, and next_ stays put.
bool request_stream::request_buffered() const {
  request_header header;
  if (end_ - next_ < sizeof header) return false;
  std::memcpy(&header, buffer_ + next_, sizeof header);
  return end_ - next_ >= sizeof header + header.name_size + header.other_size;
}

void serve_requests(const native::worker_channel& channel,
                    std::span<const method_entries> entries) {
  // Its buffer is large for a stack; one stream a worker, for its life.
  auto in = std::make_unique<request_stream>(channel);
  struct outcomes {
    native::worker_channel channel;
    std::string done;
    std::size_t gathered = 0;
    bool alone = false;  // the file being read goes alone
    bool lost = false;   // the parent is gone
    void flush() {
      if (gathered == 0 || lost) return;
      if (!channel.write(channel.context, done.data(), done.size())) lost = true;
      done.clear();
      gathered = 0;
    }
    // The job being read, for its progress messages.
    std::uint64_t sequence = 0;
    std::uint64_t next_report = progress_bytes;
    std::chrono::steady_clock::time_point last_report{};
    std::uint64_t read = 0;  // its bytes read so far
    void report(std::uint64_t bytes) {
      // Kept even when nothing is sent, since the loop below reports the final count from it.
      read = bytes;
      if (bytes < next_report || lost) return;
      // Moved on even if the interval then holds the message back, so the clock is read at most
      // once in progress_bytes.
      next_report = bytes + progress_bytes;
      const auto now = std::chrono::steady_clock::now();
      if (now - last_report < progress_interval) return;
      last_report = now;
      // The outcomes gathered go first: they are older news.
      flush();
      std::string message;
      append_read(message, sequence, bytes);
      if (!lost && !channel.write(channel.context, message.data(), message.size())) lost = true;
    }
  } run{channel, {}};
  const read_watch reading{[](void* c, std::uint64_t bytes) {
                             static_cast<outcomes*>(c)->report(bytes);
                           },
                           &run};
  const open_watch watch{[](void* c, HFILE input) {
                           auto& r = *static_cast<outcomes*>(c);
                           // Runs between open and first read. For a file that may take long, the
                           // outcomes already gathered are sent first, so the parent does not wait
                           // for them.
                           r.alone = !native::small_regular_file(input, alone_size);
                           if (r.alone) r.flush();
                         },
                         &run};
  request_header header;
  digest_job job;
  while (!run.lost && in->read(&header, sizeof header)) {
    job.name.resize(header.name_size);
    job.other_name.resize(header.other_size);
    // Returning here drops no outcome: any are held back only while the next request is already
    // whole in the buffer, and then these reads cannot fail.
    if (!in->read(job.name.data(), job.name.size()) ||
        !in->read(job.other_name.data(), job.other_name.size()))
      return;
    job.opening = header.opening;
    job.followed = (header.flags & request_followed) != 0;
    job.threads = header.threads;
    job.seen = {header.device, header.file, (header.flags & request_regular) != 0};
    run.alone = false;
    run.sequence = header.sequence;
    run.next_report = progress_bytes;
    run.read = 0;
    const bool progress = (header.flags & request_progress) != 0;
    digest_outcome outcome = digest_named(job, entries, &watch, progress ? &reading : nullptr);
    // Goes before the outcome, so the parent has the full count even for a file too small to have
    // been reported while read.
    if (progress) append_read(run.done, header.sequence, run.read);
    append_outcome(run.done, header.sequence, outcome);
    // Sends when enough outcomes are gathered, when the file went alone, or when the next read
    // might block. Without the last, the parent could wait for an outcome while this worker waits
    // for a request.
    if (++run.gathered >= outcome_run || run.alone || !in->request_buffered()) run.flush();
  }
}

}  // namespace pool_protocol
