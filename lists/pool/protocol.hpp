// The workers' wire protocol. Each worker has a byte stream to the pool
// each way: requests go down, outcomes come back up. A request is a header
// (sequence number and the lengths of the two names) and the names; an
// outcome is a header (sequence number, error number, flags, text length)
// and the digest text; with several methods, the later methods' texts follow
// it, after a count, each behind its own small header. Both ends are this
// program, built once, so the headers go in the machine's own layout.
#pragma once

#include "digest_pool.hpp"
#include "worker_processes.hpp"

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace pool_protocol {

struct request_header {
  std::uint64_t sequence;
  std::uint64_t device, file;  // the job's `seen`
  std::uint32_t name_size;
  std::uint32_t other_size;
  job_opening opening;
  std::uint8_t flags;      // request_followed, request_regular
  std::uint16_t threads;   // the job's `threads`
  std::uint8_t unused[4];  // zero: no padding goes out unwritten
};

// request_progress: the parent shows progress; tell it of the bytes read.
constexpr std::uint8_t request_followed = 1, request_regular = 2, request_progress = 4;

struct outcome_header {
  std::uint64_t sequence;
  std::uint32_t code;
  std::uint16_t flags;  // outcome_other_name, outcome_unended, outcome_skipped
  std::uint16_t text_size;
};

constexpr std::uint16_t outcome_other_name = 1, outcome_unended = 2, outcome_skipped = 4,
                        outcome_more = 8;

// With outcome_more: a std::uint16_t count of the later methods' texts, then
// for each this header and the text.
struct more_header {
  std::uint16_t text_size;
  std::uint16_t unended;  // 1 when that method's text had no end
};
// Not an outcome: the count of the job's bytes read so far (its text, a
// std::uint64_t). Sent only for a job asked with request_progress: while
// it is read, at most every progress_interval and every progress_bytes of
// the file, so that the stream carries a few dozen of them a second at
// most whatever the file's size; and once before its outcome, in the same
// run, with the file's whole length, so that the parent counts the bytes
// done without a stat of its own.
constexpr std::uint16_t outcome_progress = 16;
constexpr std::uint64_t progress_bytes = 1u << 20;
constexpr auto progress_interval = std::chrono::milliseconds(100);

// The requests one worker may hold at a time, and how many outcomes it
// gathers before it sends them while more requests wait. Handing out and
// collecting a file costs this process a few system calls and the worker a
// wake-up: for files of a few KiB that is as much as digesting them, so the
// files go out and come back in runs. Outcomes go back at the latest when
// the worker has no whole request left, and after a quarter of its depth, so
// that this process refills it before it runs dry. The depth is enough small
// files to keep a worker busy for a few milliseconds, a scheduler time
// slice, while this process waits for a CPU on a loaded machine.
constexpr std::size_t worker_depth = 64;
constexpr std::size_t outcome_run = worker_depth / 4;

// A run is for files that take as little time as sending an outcome: a
// file that may take longer goes alone, so that the lines before it and its
// own come out as they are decided, not a run later. That is a file larger
// than this (at several hundred MB/s its digest takes a millisecond or
// more, a hundred sends' time), or one that is not a regular file (a FIFO,
// a device, standard input), whose reads may wait for a writer. The worker
// learns it between the open and the first read, from the open file: one
// fstat, where the per-file calls are already an open, an fstat, a fadvise,
// reads and a close.
constexpr std::uint64_t alone_size = 1u << 20;

// Appends the request for job `sequence` to `out`; `progress`: ask for
// the bytes read.
void append_request(std::string& out, std::uint64_t sequence, const digest_job& job,
                    bool progress = false);
// Appends the outcome of job `sequence` to `out`.
void append_outcome(std::string& out, std::uint64_t sequence, const digest_outcome& o);
// Appends the count of job `sequence`'s bytes read so far (outcome_progress).
void append_read(std::string& out, std::uint64_t sequence, std::uint64_t bytes);
// Takes the whole outcomes at the start of `received` off it, handing each
// to `done`, and each count of bytes read (outcome_progress) to `read`; a
// part of one stays for the next bytes.
template <typename Done, typename Read>
void take_outcomes(std::string& received, Done&& done, Read&& read);
// The same, the counts of bytes read dropped.
template <typename Done>
void take_outcomes(std::string& received, Done&& done) {
  take_outcomes(received, done, [](std::uint64_t, std::uint64_t) {});
}

// The worker's end of its stream: reads of whole requests, from a buffer.
class request_stream {
 public:
  explicit request_stream(const native::worker_channel& channel) : channel_(channel) {}
  bool read(void* out, std::size_t size);
  // Whether a whole request is already in the buffer.
  bool request_buffered() const;

 private:
  native::worker_channel channel_;
  char buffer_[64 * 1024];
  std::size_t next_ = 0, end_ = 0;
};

// A worker's life: digest each file asked for through `entries`, send the
// outcomes in runs, end when the stream ends or the parent is gone.
void serve_requests(const native::worker_channel& channel,
                    std::span<const method_entries> methods);

}  // namespace pool_protocol

#include <algorithm>
#include <cstring>

template <typename Done, typename Read>
void pool_protocol::take_outcomes(std::string& received, Done&& done, Read&& read) {
  std::size_t at = 0;
  while (at + sizeof(outcome_header) <= received.size()) {
    outcome_header header;
    std::memcpy(&header, received.data() + at, sizeof header);
    std::size_t end = at + sizeof header + header.text_size;
    if (end > received.size()) break;
    if ((header.flags & outcome_progress) != 0) {
      std::uint64_t bytes = 0;
      std::memcpy(&bytes, received.data() + at + sizeof header,
                  std::min<std::size_t>(sizeof bytes, header.text_size));
      at = end;
      read(header.sequence, bytes);
      continue;
    }
    digest_outcome o{header.code, (header.flags & outcome_other_name) != 0,
                     received.substr(at + sizeof header, header.text_size),
                     (header.flags & outcome_unended) != 0,
                     (header.flags & outcome_skipped) != 0};
    if ((header.flags & outcome_more) != 0) {
      std::uint16_t count = 0;
      if (end + sizeof count > received.size()) break;
      std::memcpy(&count, received.data() + end, sizeof count);
      end += sizeof count;
      bool whole = true;
      for (std::uint16_t i = 0; i < count && whole; ++i) {
        more_header more;
        if (end + sizeof more > received.size()) {
          whole = false;
          break;
        }
        std::memcpy(&more, received.data() + end, sizeof more);
        end += sizeof more;
        if (end + more.text_size > received.size()) {
          whole = false;
          break;
        }
        o.more.push_back({received.substr(end, more.text_size), more.unended != 0});
        end += more.text_size;
      }
      if (!whole) break;
    }
    at = end;
    done(header.sequence, std::move(o));
  }
  received.erase(0, at);
}
