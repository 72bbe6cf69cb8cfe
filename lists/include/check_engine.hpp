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

#include <string>

class check_engine {
 public:
  // `method` is the method's name, `bound` its module, `jobs` the number of
  // files digested at a time.
  check_engine(const check_settings& s, const char* method, const companion::bound_method& bound,
               long jobs);
  // Checks one list ("-": standard input); true when all went well.
  bool check_list(const std::string& list_name);

 private:
  check_settings settings_;
  line_forms::method_form form_;
  std::size_t digest_chars_;
  std::unique_ptr<digest_pool> pool_;
  std::size_t window_items_;
  check_report report_;
};
