// hashrun-check --audit: the lists' entries checked as hashrun-check checks
// them, then a folder walked as hashrun-sum -r walks it for the files no
// list names. A file that is gone and a new one of the same content, the
// only one of either with it, are reported as one move.
//
// Memory grows with the lists: the set of listed names, and the names and
// digests of the missing entries and of the new files, are held until the
// walk is done.
#pragma once

#include "check_engine.hpp"

#include <string>
#include <vector>

class audit_engine {
 public:
  // `folder`: the folder to walk, whose files' names are compared with the
  // listed ones (".": the current folder, the one listed names are
  // relative to).
  audit_engine(const check_settings& s, const char* method, const companion::bound_method& bound,
               long jobs, std::string folder);
  // Audits the folder against the lists; true when every entry matched and
  // nothing is new or missing.
  bool audit(const std::vector<std::string>& lists);
  // Tells `meter` (when not null) of the files as they go, the lists'
  // and the walk's; it is finished before the walk's report.
  void show_progress(progress_meter* meter);

 private:
  check_settings settings_;
  check_engine engine_;
  std::string folder_;
  progress_meter* progress_ = nullptr;
};

// hashrun-check --compare: the lines the audit of the tree that
// `new_list` was made from would give against `old_list`, from the two
// lists alone (no file is read): an entry of both is OK or FAILED by its
// two digests, one of OLD only is missing, one of NEW only is new (in
// NEW's order, the walk's), and moves are paired as the audit pairs them.
bool compare_lists(const check_settings& s, const char* method,
                   const companion::bound_method& bound, const std::string& old_list,
                   const std::string& new_list);
