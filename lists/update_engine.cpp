#include "update_engine.hpp"

#include "diagnostics.hpp"
#include "line_forms.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

using companion::diagnostic;
using line_forms::quote_name;

namespace {

// How much older than the start of the update that stored it a file's
// times must be for its entry to be taken: the file system's time
// granularity, with room. Times of whole seconds (both times end in zero
// nanoseconds) are taken for a file system that keeps no finer ones, FAT's
// two seconds among them; finer times on Linux come from its coarse clock,
// behind the real one by at most a timer tick (at most 10 ms).
constexpr std::int64_t fine_granularity_ns = 100'000'000;
constexpr std::int64_t whole_second_granularity_ns = 2'000'000'000;

std::int64_t granularity(const native::file_status& s) {
  constexpr std::int64_t second = 1'000'000'000;
  return s.modified_ns % second == 0 && s.changed_ns % second == 0 ? whole_second_granularity_ns
                                                                   : fine_granularity_ns;
}

bool same_status(const native::file_status& a, const native::file_status& b) {
  return a.device == b.device && a.file == b.file && a.size == b.size &&
         a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

std::string identity_text(const native::file_status& s) {
  return std::to_string(s.device) + ":" + std::to_string(s.file);
}

bool exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(native::to_path(name), ec));
}

}  // namespace

update_engine::update_engine(std::string list, std::string method, bool verbose)
    : list_(std::move(list)),
      method_(std::move(method)),
      cache_name_(list_ + ".hashrun-cache"),
      verbose_(verbose),
      cache_(cache_name_) {}

update_engine::~update_engine() {
  if (out_ != nullptr) {
    std::fclose(out_);
    std::error_code ec;
    std::filesystem::remove(native::to_path(temp_), ec);
  }
}

void update_engine::warn(const std::string& why) {
  diagnostic("WARNING: %s: %s; rebuilding it\n", quote_name(cache_name_).c_str(), why.c_str());
}

bool update_engine::start(sum_settings& settings) {
  // The start is taken before any file is looked at: a file changed after
  // it may have been seen before the change, in the same tick of its clock.
  started_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  native::file_status here;
  if (native::status_of(".", &here) == NO_ERROR) tree_ = identity_text(here);

  if (exists(cache_name_)) {
    std::string why;
    // Whoever may write the cache, or the journal SQLite would play back
    // into it, chooses the digest printed for a changed file.
    if (!native::owner_and_mode_trusted(cache_name_, &why) ||
        (exists(cache_name_ + "-journal") &&
         !native::owner_and_mode_trusted(cache_name_ + "-journal", &why))) {
      warn("refused: " + why);
    } else if (!cache_.load(old_, entries_, &why)) {
      warn(why);
    } else {
      native::file_status list;
      const bool has_list = native::status_of(list_, &list) == NO_ERROR;
      if (old_.method != method_) {
        why = "made for another method (" + old_.method + ")";
      } else if (old_.tree != tree_) {
        why = "made for another tree (run in another folder)";
      } else if (!has_list || list.device != old_.list.device || list.file != old_.list.file ||
                 list.size != old_.list.size || list.modified_ns != old_.list.modified_ns) {
        why = has_list && list.modified_ns < old_.list.modified_ns ? "newer than its list"
                                                                    : "made for another list";
      }
      if (why.empty()) {
        fresh_ = false;
      } else {
        warn(why);
        entries_.clear();
      }
    }
  }

  const APIRET rc = native::create_beside(list_, &temp_, &out_);
  if (rc != NO_ERROR) {
    diagnostic("%s: %s\n", quote_name(list_).c_str(), companion::system_text(rc).c_str());
    return false;
  }
  settings.outputs.assign(1, out_);
  settings.memo = this;
  return true;
}

bool update_engine::known(const std::string& name, std::string& text) {
  native::file_status now;
  if (native::status_of(name, &now) != NO_ERROR || !now.regular) return false;
  pending_[name] = now;
  const auto at = entries_.find(name);
  if (at == entries_.end()) return false;
  const cache_entry& e = at->second;
  // git's rule for racily clean entries: a file whose times are not older
  // than the start of the update that stored it, by the clock's
  // granularity, may have changed after that update looked at it, within
  // the same tick.
  const std::int64_t latest = std::max(now.modified_ns, now.changed_ns);
  if (!same_status(e.status, now) || latest + granularity(now) >= old_.started_ns) return false;
  text = e.digest;
  return true;
}

void update_engine::listed(const std::string& name, const std::string& text) {
  if (first_line_) {
    first_line_ = false;
    native::stop_point("listed");
  }
  const auto status = pending_.find(name);
  const auto at = entries_.find(name);
  if (verbose_) {
    if (at == entries_.end())
      diagnostic("%s: added\n", quote_name(name).c_str());
    else if (at->second.digest != text && !at->second.seen)
      diagnostic("%s: changed\n", quote_name(name).c_str());
  }
  if (at != entries_.end()) at->second.seen = true;
  if (status == pending_.end()) return;  // no status: not kept
  cache_entry e;
  e.status = status->second;
  e.digest = text;
  pending_.erase(status);
  if (at == entries_.end() || !same_status(at->second.status, e.status) ||
      at->second.digest != text)
    changed_.emplace_back(name, std::move(e));
}

bool update_engine::finish() {
  std::vector<std::string> removed;
  for (const auto& [name, e] : entries_)
    if (!e.seen) removed.push_back(name);
  std::sort(removed.begin(), removed.end());
  if (verbose_)
    for (const std::string& name : removed) diagnostic("%s: removed\n", quote_name(name).c_str());

  APIRET rc = native::flush_to_disk(out_);
  cache_meta made;
  if (rc == NO_ERROR) rc = native::status_of(temp_, &made.list);
  if (rc != NO_ERROR) {
    diagnostic("%s: %s\n", quote_name(list_).c_str(), companion::system_text(rc).c_str());
    return false;
  }
  native::stop_point("synced");
  // The cache names the new list (its file number, size and time), and is
  // written before the list is put in place: a run ended between the two
  // leaves the old list beside a cache that does not name it, which the
  // next update sets aside.
  made.format = list_cache::format;
  made.method = method_;
  made.tree = tree_;
  made.started_ns = started_ns_;
  std::string why;
  bool cached = cache_.store(made, changed_, removed, fresh_, &why);
  if (!cached) diagnostic("%s: %s\n", quote_name(cache_name_).c_str(), why.c_str());
  native::stop_point("committed");
  const bool closed = std::fclose(out_) == 0;
  out_ = nullptr;
  rc = closed ? native::replace_with(temp_, list_) : native::read_fault;
  if (rc != NO_ERROR) {
    diagnostic("%s: %s\n", quote_name(list_).c_str(), companion::system_text(rc).c_str());
    std::error_code ec;
    std::filesystem::remove(native::to_path(temp_), ec);
    return false;
  }
  native::stop_point("replaced");
  return cached;
}
