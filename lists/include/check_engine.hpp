// Checking lists of digests: the one implementation behind hashrun-check
// and hashrun-sum --check. Each list is read a line at a time; its entries
// go to a digest pool, and their outcomes are reported in list order from
// an ordered window, so that neither the order of the output nor the
// memory used depends on the length of a list or on which worker finishes
// first.
#pragma once

#include "check_report.hpp"
#include "method_probe.hpp"
#include "digest_pool.hpp"
#include "line_forms.hpp"

#include <functional>
#include <memory>
#include <string>

class check_engine {
 public:
  // `method` is the method's name, `bound` its module, `jobs` the number of
  // files digested at a time.
  check_engine(const check_settings& s, const char* method, const companion::bound_method& bound,
               long jobs);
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
  digest_pool& pool() { return *pool_; }

 private:
  bool run_list(const std::string& list_name, const entry_sink* sink);

  check_settings settings_;
  line_forms::method_form form_;
  std::size_t digest_chars_;
  std::unique_ptr<digest_pool> pool_;
  std::size_t window_items_;
  check_report report_;
};
