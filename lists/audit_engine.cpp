#include "audit_engine.hpp"

#include "diagnostics.hpp"
#include "file_identity.hpp"
#include "line_forms.hpp"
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

}  // namespace

audit_engine::audit_engine(const check_settings& s, const char* method,
                           const companion::bound_method& bound, long jobs, std::string folder)
    : settings_(s), engine_(settings_, method, bound, jobs), folder_(std::move(folder)) {}

bool audit_engine::audit(const std::vector<std::string>& lists) {
  check_report& report = engine_.report();
  std::unordered_set<std::string> listed;
  std::vector<held_entry> held;
  std::size_t missing_entries = 0;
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
    listed.insert(normal_name(name));
    if (is_missing(o.code)) {
      held.push_back({name, lower(digest), o.code, false, true, false});
      ++missing_entries;
    } else if (held.empty()) {
      report.outcome(name, o.code, matched);
    } else {
      held.push_back({name, {}, o.code, matched, false, false});
    }
  };
  for (const std::string& list : lists)
    if (!engine_.read_list(list, sink)) passed = false;

  // The walk, in hashrun-sum -r's order. The new files are digested only
  // when some entry is missing: only then can one of them be a move.
  std::vector<new_file> found;
  digest_pool& pool = engine_.pool();
  auto store = [&](std::uint64_t sequence, digest_outcome o) {
    new_file& f = found[sequence];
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
      f.digest = lower(o.text);
      f.digested = true;
    }
  };
  walk_sink walker;
  walker.file = [&](digest_job job) {
    const std::string normal = normal_name(job.name);
    if (listed.count(normal) != 0 || list_names.count(normal) != 0) return;
    for (const file_identity& id : list_files)
      if (id.device == job.seen.device && id.file == job.seen.file) return;
    found.push_back({job.name, {}, false, false, 0});
    if (missing_entries == 0) return;
    while (!pool.accepts()) pool.collect(store);
    pool.submit(found.size() - 1, std::move(job));
  };
  walker.message = [&](std::string text, bool fails) {
    diagnostic("%s\n", text.c_str());
    if (fails) passed = false;
  };
  walk_tree(folder_, walker);
  while (pool.busy()) pool.collect(store);

  // A move is a digest that exactly one missing entry and exactly one new
  // file have: where more share it, which went where is not guessed.
  std::unordered_map<std::string, std::size_t> missing_with, new_with, missing_at;
  for (std::size_t i = 0; i < held.size(); ++i)
    if (held[i].missing) {
      ++missing_with[held[i].digest];
      missing_at[held[i].digest] = i;
    }
  for (const new_file& f : found)
    if (f.digested) ++new_with[f.digest];
  for (new_file& f : found) {
    if (!f.digested || new_with[f.digest] != 1) continue;
    auto m = missing_with.find(f.digest);
    if (m == missing_with.end() || m->second != 1) continue;
    const std::size_t at = missing_at[f.digest];
    held[at].moved = true;
    f.moved_from = at + 1;
  }

  std::size_t missing = 0, moved = 0, added = 0;
  for (const held_entry& h : held) {
    if (!h.missing) {
      report.outcome(h.name, h.code, h.matched);
    } else if (!h.moved && !settings_.ignore_missing) {
      ++missing;
      if (!settings_.status_only) finding(h.name, "MISSING");
    }
  }
  for (const new_file& f : found) {
    if (f.gone) continue;
    if (f.moved_from != 0) {
      ++moved;
      if (!settings_.status_only) moved_line(f.name, held[f.moved_from - 1].name);
    } else {
      ++added;
      if (!settings_.status_only) finding(f.name, "NEW");
    }
  }

  if (!report.finish_outcomes()) passed = false;
  if (!settings_.status_only) {
    count_warning(added, "WARNING: %zu file is new\n", "WARNING: %zu files are new\n");
    count_warning(missing, "WARNING: %zu listed file is missing\n",
                  "WARNING: %zu listed files are missing\n");
    count_warning(moved, "WARNING: %zu file was moved\n", "WARNING: %zu files were moved\n");
  }
  return passed && missing == 0 && moved == 0 && added == 0;
}
