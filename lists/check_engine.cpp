#include "check_engine.hpp"

#include "diagnostics.hpp"
#include "list_reader.hpp"
#include "native.hpp"
#include "ordered_window.hpp"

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
  bool done = false;
  digest_outcome result;
};

// The window holds names and digests of at most this many bytes, but for
// its first entry: long names make fewer entries, not more memory.
constexpr std::size_t window_bytes = 2u << 20;

using native::name_too_long;

}  // namespace

check_engine::check_engine(const check_settings& s, const char* method,
                           const companion::bound_method& bound, long jobs)
    : settings_(s),
      form_(line_forms::form_of(method)),
      digest_chars_(bound.digest_chars),
      pool_(make_digest_pool(bound.entries, method, jobs)),
      // Room for what the workers hold and as many again three times over,
      // so that a large file at the head of the window leaves the workers
      // files to go on with.
      window_items_(std::max<std::size_t>(1024, static_cast<std::size_t>(jobs) * 64 * 4)),
      report_(settings_, form_.tag) {}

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
  auto print_ready = [&] {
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
  };

  std::string line;
  std::size_t line_number = 0;
  line_forms::list_state state;
  bool more = true;
  while (true) {
    while (more && window.has_room() && pool_->accepts()) {
      bool too_long = false;
      if (!reader.next(line, too_long)) {
        more = false;
        break;
      }
      ++line_number;
      // A list written on DOS or Windows ends its lines in CR LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Comments: '#', and ';' in the SFV lists of CRC methods.
      if (!too_long && (line.empty() || line[0] == '#' || (form_.sfv && line[0] == ';'))) continue;
      pending item;
      if (too_long ? line_forms::parse_line_head(line, form_, digest_chars_, item.entry)
                   : line_forms::parse_line(line, form_, digest_chars_, item.entry, &state)) {
        report_.properly_formatted();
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
          if (pool_->busy()) pool_->collect(file_outcome);
          print_ready();
        }
      std::uint64_t sequence = window.push(std::move(item), bytes);
      if (is_entry) pool_->submit(sequence, std::move(job));
    }
    print_ready();
    if (pool_->busy())
      pool_->collect(file_outcome);
    else if (!more && window.empty())
      break;
  }
  reader.close();
  // What follows a line with no end in sight was never checked: the check
  // fails, whatever --strict says, so that a changed file listed after such
  // a line cannot pass unseen.
  if (reader.given_up())
    diagnostic("%s: %zu: line too long; the rest of the list is not read\n",
               quote_name(shown).c_str(), line_number);
  if (reader.read_error() != NO_ERROR) {
    diagnostic("%s: %s\n", quote_name(shown).c_str(),
               companion::system_text(reader.read_error()).c_str());
    return false;
  }
  const bool passed = sink != nullptr ? report_.finish_format() : report_.finish();
  return passed && !reader.given_up();
}
