// Checking lists of digests: the one implementation behind hashrun-check
// and hashrun-sum --check. Each list is read a line at a time; its entries
// go to a digest pool, and their outcomes are reported in list order from
// an ordered window, so that neither the order of the output nor the
// memory used depends on the length of a list or on which worker finishes
// first.
//
// The method is either one for every line, bound before the engine is made,
// or each BSD line's own, taken from its tag (cksum -c's way): then each
// method's module is bound on the first line that needs it, and gets a pool
// of its own, made right after the binding. A POSIX pool forks its workers,
// which therefore hold the modules bound so far and never a later one, and
// hold no other pool's streams (platform/posix/worker_processes.cpp closes
// them), so pools end in any order. Each pool digests up to `jobs` files at
// a time: a list of k methods may keep k times as many workers busy.
#pragma once

#include "check_report.hpp"
#include "method_probe.hpp"
#include "digest_pool.hpp"
#include "line_forms.hpp"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class progress_meter;

class check_engine {
 public:
  // Every line is of `method`, bound as `bound` (which the caller frees);
  // `jobs` is the number of files digested at a time.
  check_engine(const check_settings& s, const char* method, const companion::bound_method& bound,
               long jobs);
  // The method of each line is the one its tag names (line_forms::
  // method_of_tag, or a module the search finds for it).
  check_engine(const check_settings& s, long jobs);
  // The method of each line is its tag's, among these methods only, bound
  // as `bound` (which the caller frees): the lines of other methods, and
  // untagged lines, are not lines of the list, as a one-method check takes
  // another method's line.
  check_engine(const check_settings& s, const std::vector<std::string>& methods,
               const std::vector<companion::bound_method>& bound, long jobs);
  ~check_engine();
  check_engine(const check_engine&) = delete;
  check_engine& operator=(const check_engine&) = delete;

  // Only the entries of these names are checked; each list that holds no
  // entry of one of them reports it as not listed, and fails.
  void select_files(std::vector<std::string> names) { selected_ = std::move(names); }

  // Checks one list ("-": standard input); true when all went well.
  bool check_list(const std::string& list_name);

  // Each entry's outcome in list order: the name and digest of the reading
  // reported, what the digest came to, and whether it matched.
  using entry_sink = std::function<void(const std::string& name, const std::string& digest,
                                        const digest_outcome& outcome, bool matched)>;
  // Reads one list as check_list does, but hands each outcome to `sink`
  // in place of the report's line, and ends with the list's lines only
  // (check_report::start_list, finish_format): the audit reports the rest.
  bool read_list(const std::string& list_name, const entry_sink& sink);
  check_report& report() { return report_; }
  // Tells `meter` (when not null) of the files as they go.
  void show_progress(progress_meter* meter);
  // The pool of the method given (the audit checks with one method).
  digest_pool& pool() { return *bindings_.front()->pool; }

  // One method's module and pool.
  struct binding {
    std::string method;
    line_forms::method_form form;
    companion::bound_method bound;
    bool owned = false;  // bound here, and freed here
    std::unique_ptr<digest_pool> pool;
  };

 private:
  bool run_list(const std::string& list_name, const entry_sink* sink);
  // The binding of the method a tag names, bound and given its pool on the
  // first call; null, after a message the first time, when it cannot be.
  binding* binding_for_tag(std::string_view tag, const std::string& shown, std::size_t line,
                           bool& refused);

  check_settings settings_;
  long jobs_;
  bool by_tag_;
  bool only_given_ = false;  // by tag, among the methods given only
  std::vector<std::unique_ptr<binding>> bindings_;  // in the order bound
  std::map<std::string, binding*> by_method_;       // lower case; null: none
  std::set<std::string> failing_;  // of those with none, the ones whose lines fail the list
  std::vector<std::string> selected_;
  std::size_t window_items_;
  check_report report_;
  progress_meter* progress_ = nullptr;
};
