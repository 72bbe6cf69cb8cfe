#include "sum_engine.hpp"

#include "native.hpp"
#include "ordered_window.hpp"
#include "progress.hpp"
#include "tree_walk.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

using companion::diagnostic;
using line_forms::quote_name;
namespace fs = std::filesystem;
using native::to_path;

struct pending_sum {
  std::string name;     // as the line shows it
  std::string message;  // a message item's text (after "program: ")
  bool is_file = true;
  bool fails = false;   // a message item that makes the exit status 1
  bool done = false;
  digest_outcome result;
};

struct sum_engine::window_type : ordered_window<pending_sum> {
  using ordered_window<pending_sum>::ordered_window;
};

namespace {

// The window holds names of at most this many bytes but for its first.
constexpr std::size_t window_bytes = 2u << 20;

}  // namespace

sum_engine::sum_engine(const sum_settings& s, const char* method,
                       const companion::bound_method& bound, long jobs)
    : sum_engine(s, std::vector<std::string>{method}, std::vector<companion::bound_method>{bound},
                 jobs) {}

sum_engine::sum_engine(const sum_settings& s, const std::vector<std::string>& methods,
                       const std::vector<companion::bound_method>& bound, long jobs)
    : settings_(s),
      methods_(methods),
      window_(std::make_unique<window_type>(
          std::max<std::size_t>(1024, static_cast<std::size_t>(jobs) * 64 * 4), window_bytes)) {
  std::string list;
  for (std::size_t i = 0; i < methods.size(); ++i) {
    forms_.push_back(line_forms::form_of(methods[i]));
    entries_.push_back(bound[i].entries);
    list += (i == 0 ? "" : ",") + methods[i];
  }
  if (settings_.outputs.empty()) settings_.outputs.assign(methods.size(), stdout);
  pool_ = make_digest_pool(entries_, list, jobs);
}

sum_engine::~sum_engine() = default;

void sum_engine::add(const std::string& name) {
  if (settings_.recursive && name != "-") {
    // An operand is left out as du leaves it out: by its last name, or as
    // written for a pattern with a '/'. Its trailing slashes do not count.
    std::string written = name;
    while (written.size() > 1 && written.back() == '/') written.pop_back();
    const std::size_t slash = written.rfind('/');
    if (excluded(slash == std::string::npos ? written : written.substr(slash + 1), written)) return;
    std::error_code ec;
    // An operand is followed when it is a symbolic link, as the user named
    // it; links met in the walk are not, to folders.
    if (fs::is_directory(fs::status(to_path(name), ec))) {
      walk(name);
      return;
    }
  }
  // A name the user gave is read as sha256sum reads it: a FIFO's open
  // waits for its writer.
  add_file({name, {}, job_opening::wait});
}

bool sum_engine::excluded(const std::string& name, const std::string& relative) const {
  for (const std::string& pattern : settings_.excluded)
    if (native::matches_pattern(pattern, pattern.find('/') == std::string::npos ? name : relative))
      return true;
  return false;
}

void sum_engine::add_message(std::string text, bool fails) {
  pending_sum item;
  item.is_file = false;
  item.message = std::move(text);
  item.fails = fails;
  item.done = true;
  const std::size_t bytes = item.message.size();
  push(std::move(item), bytes);
}

void sum_engine::add_file(digest_job job) {
  // Standard input is read by this process, which prints nothing while it
  // reads: the lines before it come out first, as each file finishes.
  if (job.name == "-")
    while (!window_->empty()) drain_once();
  if (settings_.memo != nullptr && job.name != "-") {
    pending_sum known;
    if (settings_.memo->known(job.name, known.result.text)) {
      known.name = job.name;
      known.done = true;
      const std::size_t bytes = job.name.size();
      push(std::move(known), bytes);
      return;
    }
  }
  while (!window_->has_room() || !pool_->accepts()) drain_once();
  pending_sum item;
  item.name = job.name;
  const std::size_t bytes = job.name.size();
  std::uint64_t sequence = window_->push(std::move(item), bytes);
  if (progress_ != nullptr) progress_->entered(sequence, job);
  pool_->submit(sequence, std::move(job));
}

void sum_engine::push(pending_sum item, std::size_t bytes) {
  while (!window_->has_room()) drain_once();
  window_->push(std::move(item), bytes);
  print_ready();
}

void sum_engine::walk(const std::string& top) {
  walk_tree(top,
            {[this](digest_job job) { add_file(std::move(job)); },
             [this](std::string text, bool fails) { add_message(std::move(text), fails); },
             [this](const std::string& name, const std::string& relative) {
               return excluded(name, relative);
             }},
            {settings_.one_file_system, settings_.no_dereference});
}

void sum_engine::show_progress(progress_meter* meter) {
  progress_ = meter;
  if (meter != nullptr) pool_->watch_reading(meter->watch());
}

void sum_engine::print_ready() {
  if (progress_ != nullptr && !window_->empty() && window_->front().done)
    progress_->before_output();
  while (!window_->empty() && window_->front().done) {
    pending_sum& p = window_->front();
    if (!p.is_file) {
      diagnostic("%s\n", p.message.c_str());
      if (p.fails) all_listed_ = false;
    } else if (p.result.skipped) {
      diagnostic("%s: not a regular file; skipped\n", quote_name(p.name).c_str());
    } else if (p.result.code != NO_ERROR) {
      diagnostic("%s: %s\n", quote_name(p.name).c_str(),
                 companion::system_text(p.result.code).c_str());
      all_listed_ = false;
      if (!settings_.expect.empty()) {
        const std::string line = line_forms::outcome_name(p.name) + ": FAILED open or read\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
      }
    } else if (settings_.form == line_forms::form::sfv && p.name.find('\n') != std::string::npos) {
      // The form has no escape: the line would break the list.
      diagnostic("%s: a line feed cannot be written in an SFV line\n", quote_name(p.name).c_str());
      all_listed_ = false;
    } else if (settings_.form == line_forms::form::sfv && !p.name.empty() &&
               (p.name[0] == ';' || p.name[0] == '#')) {
      // The name leads the line, and SFV readers (hashrun-check's among
      // them) skip such a line as a comment: the file would never be
      // checked.
      diagnostic("%s: a name beginning with ';' or '#' cannot be written in an SFV line\n",
                 quote_name(p.name).c_str());
      all_listed_ = false;
    } else {
      for (std::size_t method = 0; method < methods_.size(); ++method) {
        const bool unended = method == 0 ? p.result.unended : p.result.more[method - 1].unended;
        if (unended) {
          // The module ended its text for the empty message (bind_method)
          // but not for this file's.
          if (methods_.size() == 1)
            diagnostic("%s: the module's digest text has no end within %u bytes\n",
                       quote_name(p.name).c_str(), static_cast<unsigned>(message_size));
          else
            diagnostic("%s: the %s module's digest text has no end within %u bytes\n",
                       quote_name(p.name).c_str(), methods_[method].c_str(),
                       static_cast<unsigned>(message_size));
          all_listed_ = false;
        } else {
          print_digest(p, method);
        }
      }
    }
    window_->pop();
  }
}

void sum_engine::print_digest(const pending_sum& p, std::size_t method) {
  const std::string& text = method == 0 ? p.result.text : p.result.more[method - 1].text;
  std::FILE* out = settings_.outputs[method];
  if (!settings_.expect.empty()) {
    const bool matched = line_forms::ascii_iequal(text, settings_.expect);
    if (!matched) all_listed_ = false;
    const std::string line = line_forms::outcome_name(p.name) + (matched ? ": OK\n" : ": FAILED\n");
    std::fwrite(line.data(), 1, line.size(), out);
    return;
  }
  std::string bytes;
  if ((settings_.base64 || settings_.raw) && !line_forms::hex_to_bytes(text, bytes)) {
    diagnostic("%s: the module's digest text is not hexadecimal\n", quote_name(p.name).c_str());
    all_listed_ = false;
    return;
  }
  if (settings_.raw) {
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    return;
  }
  const std::string digest = settings_.base64 ? line_forms::to_base64(bytes) : text;
  std::string line;
  if (settings_.no_names) {
    line = digest;
    if (!settings_.base64)
      for (char& c : line)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    line += settings_.end;
  } else {
    line = line_forms::format_line(settings_.form, forms_[method], digest, p.name, settings_.end,
                                   settings_.base64);
  }
  std::fwrite(line.data(), 1, line.size(), out);
  if (settings_.memo != nullptr && p.name != "-") settings_.memo->listed(p.name, text);
}

void sum_engine::drain_once() {
  print_ready();
  if (pool_->busy())
    pool_->collect([&](std::uint64_t sequence, digest_outcome o) {
      if (pending_sum* p = window_->find(sequence)) {
        p->result = std::move(o);
        p->done = true;
      }
      if (progress_ != nullptr) progress_->done(sequence);
    });
  print_ready();
}

bool sum_engine::finish() {
  if (progress_ != nullptr) progress_->input_ended();
  while (!window_->empty()) drain_once();
  return all_listed_;
}
