// Digesting named files on behalf of the companions, behind one interface:
// a serial pool digests each file in this process when its outcome is
// collected; a process pool hands the files to worker processes, each of
// which digests one file at a time through its own copy of the module.
//
// Jobs are numbered by the caller; outcomes come back under those numbers
// in any order, and the caller puts them in order (ordered_window).
#pragma once

#include "method_module.hpp"
#include "os2.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct digest_job {
  std::string name;        // "-" is standard input
  std::string other_name;  // tried when no file has `name`; may be empty
};

struct digest_outcome {
  APIRET code = NO_ERROR;   // of a failed open or read; NO_ERROR when digested
  bool other_name = false;  // the job's other name was the file there
  std::string text;         // the module's digest text
  // The module's text had no NUL within the text buffer: no digest (text
  // is then empty).
  bool unended = false;
};

class digest_pool {
 public:
  virtual ~digest_pool() = default;
  // Whether it takes another job before collect() is called.
  virtual bool accepts() const = 0;
  virtual void submit(std::uint64_t sequence, digest_job job) = 0;
  // Whether a job is still without its outcome.
  virtual bool busy() const = 0;
  // Waits for at least one outcome, when busy, and hands every outcome
  // that is ready to `done`.
  virtual void collect(const std::function<void(std::uint64_t, digest_outcome)>& done) = 0;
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
// opened.
digest_outcome digest_named(const digest_job& job, const method_entries& entries,
                            const open_watch* watch = nullptr);

// A pool of `jobs` worker processes. The module `method` must be bound
// already: POSIX workers are forked with it, Windows workers bind it again.
std::unique_ptr<digest_pool> make_digest_pool(const method_entries& entries, const char* method,
                                              long jobs);

#ifdef _WIN32
// Whether the program was started as a worker of another (argv[1] is the
// worker flag), and the worker's life: each program's main hands over to
// it first thing.
bool is_worker_call(int argc, char** argv);
int digest_worker_main(char** argv);
#endif
std::unique_ptr<digest_pool> make_serial_pool(const method_entries& entries);

// Whether `code` says that a file is not there (for --ignore-missing, and
// for trying a job's other name).
bool is_missing(APIRET code);
