#include "check_engine.hpp"

#include "diagnostics.hpp"
#include "list_reader.hpp"
#include "native.hpp"
#include "ordered_window.hpp"
#include "progress.hpp"

#include "module_search.hpp"

#include <algorithm>
#include <cerrno>

using companion::diagnostic;
using line_forms::quote_name;

namespace {

// One item of the window: a listed file to check, or a misformatted line to
// report under --warn.
struct pending {
  bool is_entry = true;
  std::size_t line = 0;  // the line number of a misformatted line
  line_forms::list_entry entry;
  check_engine::binding* by = nullptr;  // whose pool digests the entry
  bool done = false;
  digest_outcome result;
};

// The window holds names and digests of at most this many bytes, but for
// its first entry: long names make fewer entries, not more memory.
constexpr std::size_t window_bytes = 2u << 20;

using native::name_too_long;

}  // namespace

namespace {

std::size_t window_items_for(long jobs) {
  // Room for what the workers hold and as many again three times over, so
  // that a large file at the head of the window leaves the workers files
  // to go on with.
  return std::max<std::size_t>(1024, static_cast<std::size_t>(jobs) * 64 * 4);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

check_engine::check_engine(const check_settings& s, const char* method,
                           const companion::bound_method& bound, long jobs)
    : settings_(s),
      jobs_(jobs),
      by_tag_(false),
      window_items_(window_items_for(jobs)),
      report_(settings_, line_forms::form_of(method).tag) {
  auto b = std::make_unique<binding>();
  b->method = method;
  b->form = line_forms::form_of(method);
  b->bound = bound;
  b->pool = make_digest_pool(b->bound.entries, method, jobs);
  by_method_[lower(method)] = b.get();
  bindings_.push_back(std::move(b));
}

check_engine::check_engine(const check_settings& s, long jobs)
    : settings_(s),
      jobs_(jobs),
      by_tag_(true),
      window_items_(window_items_for(jobs)),
      report_(settings_, std::string()) {}

check_engine::check_engine(const check_settings& s, const std::vector<std::string>& methods,
                           const std::vector<companion::bound_method>& bound, long jobs)
    : check_engine(s, jobs) {
  only_given_ = true;
  for (std::size_t i = 0; i < methods.size(); ++i) {
    auto b = std::make_unique<binding>();
    b->method = methods[i];
    b->form = line_forms::form_of(methods[i]);
    b->bound = bound[i];
    b->pool = make_digest_pool(b->bound.entries, methods[i].c_str(), jobs);
    by_method_[lower(methods[i])] = b.get();
    bindings_.push_back(std::move(b));
  }
}

check_engine::~check_engine() {
  // Each pool's workers end before the module they digest through is freed.
  for (auto& b : bindings_) b->pool.reset();
  for (auto& b : bindings_)
    if (b->owned) (void)DosFreeModule(b->bound.module);
}

check_engine::binding* check_engine::binding_for_tag(std::string_view tag, const std::string& shown,
                                                     std::size_t line, bool& refused) {
  std::string method(line_forms::method_of_tag(tag));
  if (method.empty()) method = lower(tag);
  const std::string key = lower(method);
  refused = false;
  if (auto found = by_method_.find(key); found != by_method_.end()) {
    refused = found->second == nullptr && failing_.count(key) != 0;
    return found->second;
  }
  if (only_given_) return nullptr;
  by_method_[key] = nullptr;
  // OpenSSL's MD5-SHA1 is the two digests side by side, for TLS 1.0's
  // signatures: no method of its own, and no module name reaches it.
  if (line_forms::ascii_iequal(method, "md5-sha1")) {
    diagnostic("%s: %zu: MD5-SHA1 (OpenSSL's MD5 and SHA-1 side by side) is not supported\n",
               quote_name(shown).c_str(), line);
    failing_.insert(key);
    refused = true;
    return nullptr;
  }
  // A tag no method of the table has is a method only when the search finds
  // a module for it; otherwise the line is no entry, as for cksum -c.
  if (!line_forms::is_table_method(method)) {
    char module_name[module_name_size];
    build_module_name(module_name, method.c_str());
    std::string path;
    if (find_module_file(module_name, &path) != NO_ERROR) return nullptr;
  }
  auto b = std::make_unique<binding>();
  if (!companion::bind_method(method.c_str(), b->bound)) {
    failing_.insert(key);
    refused = true;
    return nullptr;
  }
  b->owned = true;
  b->method = method;
  b->form = line_forms::form_of(method);
  b->pool = make_digest_pool(b->bound.entries, b->method.c_str(), jobs_);
  if (progress_ != nullptr) b->pool->watch_reading(progress_->watch());
  binding* result = b.get();
  by_method_[key] = result;
  bindings_.push_back(std::move(b));
  return result;
}

void check_engine::show_progress(progress_meter* meter) {
  progress_ = meter;
  if (meter != nullptr)
    for (auto& b : bindings_) b->pool->watch_reading(meter->watch());
}

bool check_engine::check_list(const std::string& list_name) { return run_list(list_name, nullptr); }

bool check_engine::read_list(const std::string& list_name, const entry_sink& sink) {
  return run_list(list_name, &sink);
}

bool check_engine::run_list(const std::string& list_name, const entry_sink* sink) {
  const std::string shown = list_name == "-" ? "standard input" : list_name;
  list_reader reader;
  APIRET code = NO_ERROR;
  if (!reader.open(list_name, &code)) {
    diagnostic("%s: %s\n", quote_name(shown).c_str(), companion::system_text(code).c_str());
    return false;
  }
  if (sink != nullptr)
    report_.start_list(shown);
  else
    report_.start(shown);
  ordered_window<pending> window(window_items_, window_bytes);
  std::vector<bool> seen(selected_.size(), false);
  bool untagged_said = false, refused_any = false;
  auto print_ready = [&] {
    if (progress_ != nullptr && !window.empty() && window.front().done)
      progress_->before_output();
    while (!window.empty() && window.front().done) {
      pending& p = window.front();
      if (!p.is_entry) {
        report_.misformatted_line(p.line);
      } else {
        const digest_outcome& r = p.result;
        // The second reading where its file was there, or where neither
        // was and the second is the one to report.
        const bool other = r.other_name || (is_missing(r.code) && !p.entry.other_name.empty() &&
                                            p.entry.report_other);
        const std::string& name = other ? p.entry.other_name : p.entry.name;
        const std::string& digest = other ? p.entry.other_digest : p.entry.digest;
        bool matched = r.code == NO_ERROR && r.text.size() == digest.size() &&
                       line_forms::ascii_iequal(r.text, digest);
        if (sink != nullptr)
          (*sink)(name, digest, r, matched);
        else
          report_.outcome(name, r.code, matched);
      }
      window.pop();
    }
  };
  auto file_outcome = [&](std::uint64_t sequence, digest_outcome o) {
    if (pending* p = window.find(sequence)) {
      p->result = std::move(o);
      p->done = true;
    }
    if (progress_ != nullptr) progress_->done(sequence);
  };
  // Waits for outcomes: those of the pool that digests the window's first
  // entry when it is still busy with it, which is what the output waits
  // for, else those of any busy pool. False when no pool is busy.
  auto collect = [&] {
    digest_pool* pool = nullptr;
    if (!window.empty() && !window.front().done && window.front().by != nullptr &&
        window.front().by->pool->busy())
      pool = window.front().by->pool.get();
    for (auto& b : bindings_)
      if (pool == nullptr && b->pool->busy()) pool = b->pool.get();
    if (pool == nullptr) return false;
    pool->collect(file_outcome);
    return true;
  };

  std::string line;
  std::size_t line_number = 0;
  line_forms::list_state state;
  binding* fixed = by_tag_ ? nullptr : bindings_.front().get();
  bool more = true;
  while (true) {
    while (more && window.has_room()) {
      bool too_long = false;
      if (!reader.next(line, too_long)) {
        more = false;
        if (progress_ != nullptr) progress_->input_ended();
        break;
      }
      ++line_number;
      // A list written on DOS or Windows ends its lines in CR LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Comments: '#', and ';' in the SFV lists of CRC methods.
      if (!too_long && (line.empty() || line[0] == '#' ||
                        (fixed != nullptr && fixed->form.sfv && line[0] == ';')))
        continue;
      pending item;
      binding* by = fixed;
      if (by == nullptr && !too_long) {
        const std::string_view tag = line_forms::bsd_tag_of(line);
        if (tag.empty()) {
          // cksum -c's own words would be its improperly formatted line;
          // this says why, once in a list.
          if (!untagged_said)
            diagnostic("%s: %zu: untagged line: its method is not given (-a METHOD)\n",
                       quote_name(shown).c_str(), line_number);
          untagged_said = true;
        } else {
          bool refused = false;
          by = binding_for_tag(tag, shown, line_number, refused);
          if (refused) refused_any = true;
        }
      }
      const bool parsed =
          by != nullptr &&
          (too_long ? line_forms::parse_line_head(line, by->form, by->bound.digest_chars, item.entry)
                    : line_forms::parse_line(line, by->form, by->bound.digest_chars, item.entry,
                                             &state));
      if (parsed) {
        report_.properly_formatted();
        if (!selected_.empty()) {
          bool wanted = false;
          for (std::size_t i = 0; i < selected_.size(); ++i)
            if (selected_[i] == item.entry.name ||
                (!item.entry.other_name.empty() && selected_[i] == item.entry.other_name))
              wanted = seen[i] = true;
          if (!wanted) continue;
        }
        item.by = by;
        if (too_long) {
          // An entry all the same, as for md5sum -c, with a name longer
          // than any the system opens: it fails to open, shown by the head
          // of its name that was kept.
          item.entry.name += "...";
          item.result.code = name_too_long;
          item.done = true;
        }
      } else {
        report_.misformatted();
        if (!settings_.warn) continue;
        item.is_entry = false;
        item.line = line_number;
        item.done = true;
      }
      const std::size_t bytes =
          item.entry.name.size() + item.entry.digest.size() + item.entry.other_name.size() +
          item.entry.other_digest.size();
      digest_job job;
      if (item.is_entry) job = {item.entry.name, item.entry.other_name};
      const bool is_entry = item.is_entry && !item.done;
      // Standard input is read by this process, which prints nothing while
      // it reads: the outcomes before it come out first.
      if (is_entry && job.name == "-")
        while (!window.empty()) {
          collect();
          print_ready();
        }
      // A pool that holds all it takes gives an outcome back first.
      if (is_entry)
        while (!by->pool->accepts()) {
          by->pool->collect(file_outcome);
          print_ready();
        }
      std::uint64_t sequence = window.push(std::move(item), bytes);
      if (is_entry && progress_ != nullptr) progress_->entered(sequence, job);
      if (is_entry) by->pool->submit(sequence, std::move(job));
    }
    print_ready();
    if (!collect() && !more && window.empty()) break;
  }
  // What follows a line with no end in sight was never checked: the check
  // fails, whatever --strict says, so that a changed file listed after such
  // a line cannot pass unseen.
  if (!reader.finish(shown, line_number)) return false;
  for (std::size_t i = 0; i < selected_.size(); ++i)
    if (!seen[i]) report_.not_listed(selected_[i]);
  const bool passed = sink != nullptr ? report_.finish_format() : report_.finish();
  // Lines of a method whose module cannot be bound were not checked: the
  // list fails, whatever --strict says.
  return passed && !reader.given_up() && !refused_any;
}
