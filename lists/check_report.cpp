/*
 * Tallies the result of each list line and entry, writes verdicts to standard output, and turns
 * the tallies into warnings and a pass or fail. A list begins with a start call that clears
 * counters, the caller then feeds in lines and outcomes, and a finish call reads the counters, so
 * they must not be cleared in between. Settings that silence output leave the counting alone, so
 * the result still reflects what was not printed.
 */
#include "check_report.hpp"

#include "diagnostics.hpp"
#include "digest_pool.hpp"
#include "line_forms.hpp"

#include <cstdio>

using companion::diagnostic;
using line_forms::quote_name;

void check_report::start(std::string shown) {
  shown_ = std::move(shown);
  properly_formatted_ = misformatted_ = unreadable_ = mismatched_ = matched_ = 0;
  not_listed_ = false;
}

void check_report::not_listed(std::string_view name) {
  // Set before the status_only return, so the list fails even when nothing is printed.
  not_listed_ = true;
  if (settings_.status_only) return;
  std::string line = line_forms::outcome_name(name);
  line += ": NOT LISTED\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
}

void check_report::start_list(std::string shown) {
  shown_ = std::move(shown);
  properly_formatted_ = misformatted_ = 0;
  not_listed_ = false;
}

void check_report::misformatted_line(std::size_t number) {
  // With the method taken from each line's tag there is no one tag to
  // name, and cksum -c names none.
  diagnostic("%s: %zu: improperly formatted %s%schecksum line\n", quote_name(shown_).c_str(),
             number, tag_.c_str(), tag_.empty() ? "" : " ");
}

void check_report::outcome(std::string_view name, APIRET code, bool matched) {
  const char* verdict = nullptr;
  if (code != NO_ERROR) {
    // Returns before any counter changes: a skipped entry is neither unreadable nor matched.
    if (settings_.ignore_missing && is_missing(code)) return;
    ++unreadable_;
    // Comes ahead of the status_only test, so the reason is given even when the verdict line is
    // not.
    diagnostic("%s: %s\n", quote_name(name).c_str(), companion::system_text(code).c_str());
    verdict = ": FAILED open or read\n";
  } else if (!matched) {
    ++mismatched_;
    verdict = ": FAILED\n";
  } else {
    ++matched_;
    // The match is already counted here; finish() needs matched_ to be nonzero.
    if (settings_.quiet) return;
    verdict = ": OK\n";
  }
  if (settings_.status_only) return;
  std::string line = line_forms::outcome_name(name);
  line += verdict;
  std::fwrite(line.data(), 1, line.size(), stdout);
}

bool check_report::finish_format() {
  if (properly_formatted_ == 0) {
    diagnostic("%s: no properly formatted checksum lines found\n", quote_name(shown_).c_str());
    return false;
  }
  if (!settings_.status_only && misformatted_ != 0)
    diagnostic(misformatted_ == 1 ? "WARNING: %ju line is improperly formatted\n"
                                  : "WARNING: %ju lines are improperly formatted\n",
               misformatted_);
  // With two misformatted lines the list passes by default and fails under strict, with or without
  // the warning.
  return !(settings_.strict && misformatted_ != 0);
}

bool check_report::finish_outcomes() {
  if (!settings_.status_only) {
    if (unreadable_ != 0)
      diagnostic(unreadable_ == 1 ? "WARNING: %ju listed file could not be read\n"
                                  : "WARNING: %ju listed files could not be read\n",
                 unreadable_);
    if (mismatched_ != 0)
      diagnostic(mismatched_ == 1 ? "WARNING: %ju computed checksum did NOT match\n"
                                  : "WARNING: %ju computed checksums did NOT match\n",
                 mismatched_);
  }
  return mismatched_ == 0 && unreadable_ == 0;
}

bool check_report::finish() {
  // A list with no entry says only that.
  if (properly_formatted_ == 0) return finish_format();
  const bool formatted = finish_format();
  // Called before the results are combined, so a strict format failure does not suppress these
  // warnings.
  const bool outcomes = finish_outcomes();
  if (!settings_.status_only && settings_.ignore_missing && matched_ == 0)
    diagnostic("%s: no file was verified\n", quote_name(shown_).c_str());
  // If ignore_missing skipped all three entries of a list, both results are true but matched_ is
  // 0, so it fails.
  return formatted && outcomes && matched_ != 0 && !not_listed_;
}
