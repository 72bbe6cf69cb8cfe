// Making lists of digests: the engine of hashrun-sum. Each operand (a
// FILE argument, or a name read from --files0-from) is handed to a digest
// pool, a folder walked first with -r, and the lines come out in the order
// of the operands and of the walk from an ordered window, whatever the
// number of jobs and whichever worker finishes first.
#pragma once

#include "diagnostics.hpp"
#include "method_probe.hpp"
#include "digest_pool.hpp"
#include "line_forms.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct pending_sum;
class progress_meter;

// What hashrun-sum --update gives the engine: the digests it already knows
// (from its stat cache), and each digest as its line is written.
class sum_memo {
 public:
  virtual ~sum_memo() = default;
  // Before the file `name` is handed to the pool: true, with its digest
  // text, when it need not be read.
  virtual bool known(const std::string& name, std::string& text) = 0;
  // The line of `name`, of digest text `text`, was written.
  virtual void listed(const std::string& name, const std::string& text) = 0;
};

struct sum_settings {
  line_forms::form form = line_forms::form::gnu;
  char end = '\n';  // NUL with -z
  bool recursive = false;
  // What -r leaves out: --exclude's shell patterns (one without a '/'
  // matches a name, one with a '/' the path from the operand), with -x
  // what lies on another file system than the operand, with
  // --no-dereference the symbolic links met in the walk.
  std::vector<std::string> excluded;
  bool one_file_system = false;
  bool no_dereference = false;
  bool base64 = false;    // --base64: the digests in base64
  bool no_names = false;  // --no-names: the digest alone on each line
  bool raw = false;       // --raw: the digest's bytes alone
  // --expect: the digest the one file should have, in hexadecimal; the
  // outcome is printed as hashrun-check prints it, in place of a line.
  std::string expect;
  // With several methods: where each method's lines go, in the order of the
  // methods (--output); empty: all to standard output, each file's lines
  // in the order of the methods.
  std::vector<std::FILE*> outputs;
  // The update's memo, when the run keeps a list current (its lines then go
  // to the one output the update gives).
  sum_memo* memo = nullptr;
};

class sum_engine {
 public:
  sum_engine(const sum_settings& s, const char* method, const companion::bound_method& bound,
             long jobs);
  // Several methods, bound as `bound` in their order: each file is read
  // once, and its lines of every method come out before the next file's.
  sum_engine(const sum_settings& s, const std::vector<std::string>& methods,
             const std::vector<companion::bound_method>& bound, long jobs);
  ~sum_engine();
  // Lists one operand ("-": standard input; with -r a folder's files).
  void add(const std::string& name);
  // A message of its own in the order of the lines, such as a bad name
  // read from --files0-from; `fails` makes the exit status 1.
  void add_message(std::string text, bool fails);
  // Prints what is left; true when every operand was listed.
  bool finish();
  // Tells `meter` (when not null) of the files as they go.
  void show_progress(progress_meter* meter);

 private:
  void add_file(digest_job job);
  void walk(const std::string& folder);
  bool excluded(const std::string& name, const std::string& relative) const;
  void push(pending_sum item, std::size_t bytes);
  void print_ready();
  void print_digest(const pending_sum& p, std::size_t method);
  void drain_once();

  sum_settings settings_;
  std::vector<std::string> methods_;
  std::vector<line_forms::method_form> forms_;  // of each method
  std::vector<method_entries> entries_;         // of each method, for the pool
  std::unique_ptr<digest_pool> pool_;
  struct window_type;
  std::unique_ptr<window_type> window_;
  bool all_listed_ = true;
  progress_meter* progress_ = nullptr;
};
