// What a check says, in the texts and order of the coreutils checksum tools
// (sha256sum -c): an outcome line per entry on standard output, the reason
// for each unreadable file and each misformatted line (with --warn) on
// standard error, and the summary of each list.
#pragma once

#include "os2.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct check_settings {
  bool quiet = false;
  bool status_only = false;
  bool strict = false;
  bool warn = false;
  bool ignore_missing = false;
};

class check_report {
 public:
  check_report(const check_settings& s, std::string tag) : settings_(s), tag_(std::move(tag)) {}

  // A new list, shown by that name in the messages.
  void start(std::string shown);
  void properly_formatted() { ++properly_formatted_; }
  // A misformatted line: counted, and reported by number with --warn.
  void misformatted() { ++misformatted_; }
  void misformatted_line(std::size_t number);
  // The outcome of one entry: `code` of a failed open or read, or whether
  // the digest matched.
  void outcome(std::string_view name, APIRET code, bool matched);
  // A name given to --file that the list does not hold: "NAME: NOT LISTED"
  // (not under --status); the list fails.
  void not_listed(std::string_view name);
  // The list's summary; true when the list passed.
  bool finish();

  // For an audit, whose outcomes span its lists: a new list whose lines
  // are counted afresh while the outcomes go on adding up; the end of its
  // lines (no properly formatted line, misformatted ones, --strict: true
  // when they pass); and the outcomes' warnings (true when each file read
  // matched).
  void start_list(std::string shown);
  bool finish_format();
  bool finish_outcomes();
  const std::string& shown() const { return shown_; }

 private:
  const check_settings& settings_;
  std::string tag_;
  std::string shown_;
  std::uintmax_t properly_formatted_ = 0, misformatted_ = 0, unreadable_ = 0, mismatched_ = 0,
                 matched_ = 0;
  bool not_listed_ = false;
};
