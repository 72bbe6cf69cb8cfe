#include "audit_engine.hpp"

#include "diagnostics.hpp"
#include "file_identity.hpp"
#include "line_forms.hpp"
#include "list_reader.hpp"
#include "progress.hpp"
#include "tree_walk.hpp"

#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

using companion::diagnostic;
using line_forms::quote_name;

namespace {

// The one form in which listed names and walked ones are compared: a list
// made by hashrun-sum -r . names "./sub/x", one made by hashrun-sum -r sub
// names "sub/x", and the walk of "." meets "./sub/x".
std::string normal_name(std::string_view name) {
  while (name.size() > 2 && name.starts_with("./")) {
    name.remove_prefix(2);
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  }
  return std::string(name);
}

// Digests are compared as the check compares them, whatever their case.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A listed entry's finding, held from the first missing entry on, until
// the walk says whether a missing one was moved.
struct held_entry {
  std::string name;
  std::string digest;  // of a missing entry, in lower case
  APIRET code = NO_ERROR;
  bool matched = false;
  bool missing = false;
  bool moved = false;
};

// A file the walk met that no list names.
struct new_file {
  std::string name;  // as the walk named it
  std::string digest;
  bool digested = false;
  bool gone = false;         // no longer there, or no longer the file seen
  std::size_t moved_from = 0;  // 1 + the index of the missing entry; 0: none
};

void write_line(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout); }

// "NAME: VERDICT", the name as hashrun-check's outcome lines carry it.
void finding(std::string_view name, const char* verdict) {
  std::string line = line_forms::outcome_name(name);
  line += ": ";
  line += verdict;
  line += '\n';
  write_line(line);
}

// "NEW: MOVED from OLD": when either name holds a line feed, the line
// leads with a backslash and both names are escaped.
void moved_line(std::string_view to, std::string_view from) {
  std::string line;
  if (to.find('\n') != std::string_view::npos || from.find('\n') != std::string_view::npos) {
    line += '\\';
    line += escape_name(to);
    line += ": MOVED from ";
    line += escape_name(from);
  } else {
    line += to;
    line += ": MOVED from ";
    line += from;
  }
  line += '\n';
  write_line(line);
}

void count_warning(std::size_t n, const char* one, const char* many) {
  if (n != 0) diagnostic(n == 1 ? one : many, n);
}

// What an audit and a comparison find, in their order: the listed
// entries' outcomes as they come, held from the first missing one on, then
// the new files, paired with the missing entries at the end.
class findings {
 public:
  findings(const check_settings& s, check_report& report) : settings_(s), report_(report) {}

  void listed(const std::string& name) { listed_.insert(normal_name(name)); }
  bool is_listed(const std::string& name) const { return listed_.count(normal_name(name)) != 0; }
  // A listed entry's outcome: `digest` is the listed one, for a missing
  // entry.
  void outcome(const std::string& name, APIRET code, bool matched) {
    if (held_.empty())
      report_.outcome(name, code, matched);
    else
      held_.push_back({name, {}, code, matched, false, false});
  }
  void missing(const std::string& name, const std::string& digest) {
    held_.push_back({name, lower(digest), NO_ERROR, false, true, false});
    ++missing_entries_;
  }
  std::size_t missing_entries() const { return missing_entries_; }
  // A new file, and its digest once known (only a digested file can be a
  // move); one that turned out not to be there any more.
  std::size_t add_new(const std::string& name) {
    new_.push_back({name, {}, false, false, 0});
    return new_.size() - 1;
  }
  new_file& new_at(std::size_t i) { return new_[i]; }
  void digest_of_new(std::size_t i, std::string_view digest) {
    new_[i].digest = lower(digest);
    new_[i].digested = true;
  }

  // Pairs, prints what is left and the summary; true when nothing failed
  // and nothing is missing, new or moved.
  bool finish();

 private:
  const check_settings& settings_;
  check_report& report_;
  std::unordered_set<std::string> listed_;
  std::vector<held_entry> held_;
  std::vector<new_file> new_;
  std::size_t missing_entries_ = 0;
};

bool findings::finish() {
  // A move is a digest that exactly one missing entry and exactly one new
  // file have: where more share it, which went where is not guessed.
  std::unordered_map<std::string, std::size_t> missing_with, new_with, missing_at;
  for (std::size_t i = 0; i < held_.size(); ++i)
    if (held_[i].missing) {
      ++missing_with[held_[i].digest];
      missing_at[held_[i].digest] = i;
    }
  for (const new_file& f : new_)
    if (f.digested) ++new_with[f.digest];
  for (new_file& f : new_) {
    if (!f.digested || new_with[f.digest] != 1) continue;
    auto m = missing_with.find(f.digest);
    if (m == missing_with.end() || m->second != 1) continue;
    const std::size_t at = missing_at[f.digest];
    held_[at].moved = true;
    f.moved_from = at + 1;
  }

  std::size_t missing = 0, moved = 0, added = 0;
  for (const held_entry& h : held_) {
    if (!h.missing) {
      report_.outcome(h.name, h.code, h.matched);
    } else if (!h.moved && !settings_.ignore_missing) {
      ++missing;
      if (!settings_.status_only) finding(h.name, "MISSING");
    }
  }
  for (const new_file& f : new_) {
    if (f.gone) continue;
    if (f.moved_from != 0) {
      ++moved;
      if (!settings_.status_only) moved_line(f.name, held_[f.moved_from - 1].name);
    } else {
      ++added;
      if (!settings_.status_only) finding(f.name, "NEW");
    }
  }

  const bool outcomes = report_.finish_outcomes();
  if (!settings_.status_only) {
    count_warning(added, "WARNING: %zu file is new\n", "WARNING: %zu files are new\n");
    count_warning(missing, "WARNING: %zu listed file is missing\n",
                  "WARNING: %zu listed files are missing\n");
    count_warning(moved, "WARNING: %zu file was moved\n", "WARNING: %zu files were moved\n");
  }
  return outcomes && missing == 0 && moved == 0 && added == 0;
}

}  // namespace

audit_engine::audit_engine(const check_settings& s, const char* method,
                           const companion::bound_method& bound, long jobs, std::string folder)
    : settings_(s), engine_(settings_, method, bound, jobs), folder_(std::move(folder)) {}

void audit_engine::show_progress(progress_meter* meter) {
  progress_ = meter;
  engine_.show_progress(meter);
}

bool audit_engine::audit(const std::vector<std::string>& lists) {
  findings found(settings_, engine_.report());
  bool passed = true;

  // The lists themselves are not new files: known by name, and where the
  // system gives files numbers, by those too.
  std::unordered_set<std::string> list_names;
  std::vector<file_identity> list_files;
  for (const std::string& list : lists) {
    if (list == "-") continue;
    list_names.insert(normal_name(list));
    file_identity id;
    if (query_file_identity(list.c_str(), true, &id) == NO_ERROR && id.file != 0)
      list_files.push_back(id);
  }

  const check_engine::entry_sink sink = [&](const std::string& name, const std::string& digest,
                                            const digest_outcome& o, bool matched) {
    found.listed(name);
    if (is_missing(o.code))
      found.missing(name, digest);
    else
      found.outcome(name, o.code, matched);
  };
  for (const std::string& list : lists)
    if (!engine_.read_list(list, sink)) passed = false;

  // The walk, in hashrun-sum -r's order. The new files are digested only
  // when some entry is missing: only then can one of them be a move.
  digest_pool& pool = engine_.pool();
  auto store = [&](std::uint64_t sequence, digest_outcome o) {
    if (progress_ != nullptr) progress_->done(sequence);
    new_file& f = found.new_at(sequence);
    if (o.skipped) {
      diagnostic("%s: not a regular file; skipped\n", quote_name(f.name).c_str());
      f.gone = true;
    } else if (o.code != NO_ERROR) {
      if (is_missing(o.code)) {
        f.gone = true;
      } else {
        diagnostic("%s: %s\n", quote_name(f.name).c_str(), companion::system_text(o.code).c_str());
        passed = false;
      }
    } else if (!o.unended) {
      found.digest_of_new(sequence, o.text);
    }
  };
  walk_sink walker;
  walker.file = [&](digest_job job) {
    if (found.is_listed(job.name) || list_names.count(normal_name(job.name)) != 0) return;
    for (const file_identity& id : list_files)
      if (id.device == job.seen.device && id.file == job.seen.file) return;
    const std::size_t index = found.add_new(job.name);
    if (found.missing_entries() == 0) return;
    while (!pool.accepts()) pool.collect(store);
    if (progress_ != nullptr) progress_->entered(index, job);
    pool.submit(index, std::move(job));
  };
  walker.message = [&](std::string text, bool fails) {
    diagnostic("%s\n", text.c_str());
    if (fails) passed = false;
  };
  walk_tree(folder_, walker);
  if (progress_ != nullptr) progress_->input_ended();
  while (pool.busy()) pool.collect(store);
  if (progress_ != nullptr) progress_->finish();

  return found.finish() && passed;
}

namespace {

// Reads a list's entries, in order, as the check reads them, counting its
// lines in `report`; false when it could not be read or its lines do not
// pass (check_report::finish_format).
bool read_entries(const std::string& list_name, const line_forms::method_form& form,
                  std::size_t digest_chars, check_report& report, const check_settings& settings,
                  const std::function<void(const line_forms::list_entry&)>& take) {
  const std::string shown = list_name == "-" ? "standard input" : list_name;
  list_reader reader;
  APIRET code = NO_ERROR;
  if (!reader.open(list_name, &code)) {
    diagnostic("%s: %s\n", quote_name(shown).c_str(), companion::system_text(code).c_str());
    return false;
  }
  report.start_list(shown);
  std::string line;
  std::size_t number = 0;
  line_forms::list_state state;
  bool too_long = false;
  while (reader.next(line, too_long)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!too_long && (line.empty() || line[0] == '#' || (form.sfv && line[0] == ';'))) continue;
    line_forms::list_entry entry;
    // A line too long for a name a file can have names no file of a tree.
    if (!too_long && line_forms::parse_line(line, form, digest_chars, entry, &state)) {
      report.properly_formatted();
      take(entry);
    } else {
      report.misformatted();
      if (settings.warn) report.misformatted_line(number);
    }
  }
  if (!reader.finish(shown, number)) return false;
  return report.finish_format() && !reader.given_up();
}

}  // namespace

bool compare_lists(const check_settings& s, const char* method,
                   const companion::bound_method& bound, const std::string& old_list,
                   const std::string& new_list) {
  const line_forms::method_form form = line_forms::form_of(method);
  check_report report(s, form.tag);
  report.start("");
  bool passed = true;

  // NEW's entries by name, in the one form; the first of a name counts.
  struct later_entry {
    std::string name, digest;
    bool seen = false;  // named by OLD too
  };
  std::vector<later_entry> later;
  std::unordered_map<std::string, std::size_t> later_at;
  if (!read_entries(new_list, form, bound.digest_chars, report, s,
                    [&](const line_forms::list_entry& e) {
                      if (later_at.emplace(normal_name(e.name), later.size()).second)
                        later.push_back({e.name, e.digest, false});
                    }))
    passed = false;

  findings found(s, report);
  if (!read_entries(old_list, form, bound.digest_chars, report, s,
                    [&](const line_forms::list_entry& e) {
                      // The reading whose name NEW has, where a line reads
                      // two ways.
                      auto it = later_at.find(normal_name(e.name));
                      const bool other = it == later_at.end() && !e.other_name.empty() &&
                                         later_at.count(normal_name(e.other_name)) != 0;
                      if (other) it = later_at.find(normal_name(e.other_name));
                      const std::string& name = other ? e.other_name : e.name;
                      const std::string& digest = other ? e.other_digest : e.digest;
                      found.listed(name);
                      if (it == later_at.end()) {
                        found.missing(name, digest);
                        return;
                      }
                      later_entry& l = later[it->second];
                      l.seen = true;
                      found.outcome(name, NO_ERROR, line_forms::ascii_iequal(l.digest, digest));
                    }))
    passed = false;
  for (const later_entry& l : later) {
    if (l.seen || found.is_listed(l.name)) continue;
    found.digest_of_new(found.add_new(l.name), l.digest);
  }
  return found.finish() && passed;
}
