// Digesting named files on behalf of the companions, behind one interface:
// a serial pool digests each file in this process when its outcome is
// collected; a process pool hands the files to worker processes, each of
// which digests one file at a time through its own copy of the module.
//
// Jobs are numbered by the caller; outcomes come back under those numbers
// in any order, and the caller puts them in order (ordered_window).
#pragma once

#include "file_identity.hpp"
#include "method_module.hpp"
#include "native.hpp"
#include "os2.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// How a job's file is opened. A listed name does not wait for a FIFO's
// writer (a list names many files, and one FIFO should not stall the
// check); a name the user gave is opened as the coreutils tools open it,
// waiting for a FIFO's writer; a file that a folder walk met is opened only
// as the regular file the walk saw, without waiting (file_input.hpp).
enum class job_opening : std::uint8_t { no_wait, wait, walked };

struct digest_job {
  std::string name;        // "-" is standard input
  std::string other_name;  // tried when no file has `name`; may be empty
  job_opening opening = job_opening::no_wait;
  bool followed = false;   // walked: the walk followed a link to the file
  file_identity seen = {}; // walked: the file the walk saw
  // The threads a large regular file may be read by in parts
  // (part_digest.hpp): the pool's jobs, since the jobs that would have
  // taken the other files wait for this one's parts anyway.
  unsigned threads = 1;
};

struct digest_outcome {
  APIRET code = NO_ERROR;   // of a failed open or read; NO_ERROR when digested
  bool other_name = false;  // the job's other name was the file there
  std::string text;         // the module's digest text
  // The module's text had no NUL within the text buffer: no digest (text
  // is then empty).
  bool unended = false;
  // A walked job's name was no longer the regular file the walk saw: not
  // read (code is NO_ERROR).
  bool skipped = false;
  // With several methods, the second's and each later method's text in
  // their order; `text` and `unended` are the first's. A text with no end
  // is empty, and marked.
  struct method_text {
    std::string text;
    bool unended = false;
  };
  std::vector<method_text> more = {};
};

// Told, while a job's file is read, how many of its bytes have been read
// so far: a worker says so for a file that takes a while (protocol.hpp),
// this process for the files it reads itself.
struct byte_watch {
  void (*read)(void* context, std::uint64_t sequence, std::uint64_t bytes) = nullptr;
  void* context = nullptr;
};

class digest_pool {
 public:
  virtual ~digest_pool() = default;
  // Reports the bytes read of the jobs submitted from now on to `watch`
  // (from inside collect() and submit()). Without it no worker reports any.
  void watch_reading(const byte_watch& watch) { watch_ = watch; }
  // Whether it takes another job before collect() is called.
  virtual bool accepts() const = 0;
  virtual void submit(std::uint64_t sequence, digest_job job) = 0;
  // Whether a job is still without its outcome.
  virtual bool busy() const = 0;
  // Waits for at least one outcome, when busy, and hands every outcome
  // that is ready to `done`.
  virtual void collect(const std::function<void(std::uint64_t, digest_outcome)>& done) = 0;

 protected:
  byte_watch watch_;
};

// Told of each file between its open and its first read (`input` 0 for
// standard input).
struct open_watch {
  void (*opened)(void* context, HFILE input);
  void* context;
};

// Digests `job` here: the same open, read loop and module calls as
// hashrun's, a zeroed text buffer for each file, and the job's other name
// when no file has its name. `watch`, when not null, is told of each file
// opened, and `reading`, when not null, of the bytes read.
digest_outcome digest_named(const digest_job& job, const method_entries& entries,
                            const open_watch* watch = nullptr, const read_watch* reading = nullptr);
// The same for several methods from one read of the file: the outcome holds
// each method's text (digest_outcome::more).
digest_outcome digest_named(const digest_job& job, std::span<const method_entries> methods,
                            const open_watch* watch = nullptr, const read_watch* reading = nullptr);
// digest_named for job `sequence` in this process, its bytes read told to
// `watch` (when it has a function).
digest_outcome digest_here(std::uint64_t sequence, const digest_job& job,
                           std::span<const method_entries> methods, const byte_watch& watch);

// A pool of `jobs` worker processes. The module `method` must be bound
// already: POSIX workers are forked with it, Windows workers bind it again.
std::unique_ptr<digest_pool> make_digest_pool(const method_entries& entries, const char* method,
                                              long jobs);
std::unique_ptr<digest_pool> make_serial_pool(const method_entries& entries);
// The same for several methods, each file read once for all: `methods` (which
// must outlive the pool) bound in the order of `method_list`, their names
// joined by commas, which a worker started anew binds.
std::unique_ptr<digest_pool> make_digest_pool(std::span<const method_entries> methods,
                                              const std::string& method_list, long jobs);

// Whether the program was started as a worker of another, with the method
// it serves (or methods, joined by commas), and the worker's life: each
// companion's main hands over to it first thing. (Only Windows starts workers anew; POSIX forks them.)
bool is_worker_call(int argc, char** argv, std::string& method);
int digest_worker_main(const std::string& method);

// Whether `code` says that a file is not there (for --ignore-missing, and
// for trying a job's other name).
using native::is_missing;
// Whether a file of that name is there to be opened (what a digest would
// not find missing).
bool file_exists(const std::string& name);
