#include "progress.hpp"

#include "diagnostics.hpp"
#include "line_forms.hpp"
#include "native.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// dd redraws once a second, rsync more often; four times a second moves
// without flicker and costs nothing.
constexpr auto redraw_interval = std::chrono::milliseconds(250);
// A log's line every 10 seconds: a run of hours gives a few hundred lines.
constexpr auto log_interval = std::chrono::seconds(10);
// A terminal that does not give its width is taken as the VT100's.
constexpr int default_columns = 80;

// 1023 B, 1.0 KiB ... in the IEC's binary prefixes, as dd -h and rsync -h
// write them, to three figures.
std::string bytes_text(std::uint64_t n) {
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (n < 1024) return std::to_string(n) + " B";
  double value = static_cast<double>(n) / 1024;
  std::size_t unit = 0;
  // Past 1023.5 the figure would show as 1024: the next unit's 1.0.
  while (value >= 1023.5 && unit + 1 < std::size(units)) value /= 1024, ++unit;
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

// H:MM:SS, or M:SS under an hour.
std::string duration_text(std::uint64_t seconds) {
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
  return text;
}

// The interval of the log lines: the tests set a short one.
std::chrono::steady_clock::duration log_interval_from_environment() {
  if (const char* ms = std::getenv("HASHRUN_PROGRESS_INTERVAL_MS"); ms != nullptr && *ms != '\0') {
    char* end = nullptr;
    const long value = std::strtol(ms, &end, 10);
    if (*end == '\0' && value > 0) return std::chrono::milliseconds(value);
  }
  return log_interval;
}

}  // namespace

std::unique_ptr<progress_meter> progress_meter::make(progress_when when) {
  const bool terminal = native::is_terminal(2);
  if (when == progress_when::never || (when == progress_when::automatic && !terminal))
    return nullptr;
  if (!terminal) return std::make_unique<progress_meter>(false, 0, log_interval_from_environment());
  const int columns = native::terminal_columns(2);
  return std::make_unique<progress_meter>(true, columns > 0 ? columns : default_columns,
                                          redraw_interval);
}

progress_meter::progress_meter(bool in_place, int columns, clock::duration interval)
    : in_place_(in_place),
      columns_(columns),
      output_on_terminal_(in_place && native::is_terminal(1)),
      interval_(interval),
      start_(clock::now()),
      last_draw_(start_) {
  if (in_place_) companion::guard_messages(&guard_);
}

progress_meter::~progress_meter() {
  if (in_place_) companion::guard_messages(nullptr);
  finish();
}

void progress_meter::entered(std::uint64_t sequence, const digest_job& job) {
  in_flight f;
  f.name = job.name;
  // Standard input's length is never known beforehand; a file's is found
  // when the totals can be shown (input_ended), not here, where a stat for
  // each name would slow the feeding of the workers.
  if (job.name == "-") {
    f.sized = true;
    f.size_known = false;
    ++unknown_sizes_;
  } else {
    f.other_name = job.other_name;
  }
  ++files_entered_;
  totals_known_ = false;
  jobs_[sequence] = std::move(f);
  tick();
}

void progress_meter::read(std::uint64_t sequence, std::uint64_t bytes) {
  auto it = jobs_.find(sequence);
  if (it == jobs_.end() || bytes <= it->second.read) return;
  bytes_done_ += bytes - it->second.read;
  it->second.read = bytes;
  tick();
}

void progress_meter::done(std::uint64_t sequence) {
  auto it = jobs_.find(sequence);
  if (it == jobs_.end()) return;
  const in_flight& f = it->second;
  // In the total with the bytes it had, in place of its size beforehand.
  bytes_total_ += f.read;
  if (f.sized && f.size_known) bytes_total_ -= f.size;
  if (f.sized && !f.size_known) --unknown_sizes_;
  ++files_done_;
  jobs_.erase(it);
  tick();
}

void progress_meter::size(in_flight& f) {
  if (f.sized) return;
  f.sized = true;
  f.size_known = native::size_to_read(f.name, &f.size);
  if (f.size_known && f.size == 0 && !f.other_name.empty())
    f.size_known = native::size_to_read(f.other_name, &f.size);
  if (f.size_known)
    bytes_total_ += f.size;
  else
    ++unknown_sizes_;
}

void progress_meter::input_ended() {
  // The sizes of the files still to do, through their names as the worker
  // opens them: a name that is no file reads nothing, or its other name's
  // bytes. At most a window of them, once.
  for (auto& [sequence, f] : jobs_) size(f);
  totals_known_ = true;
  tick();
}

byte_watch progress_meter::watch() {
  return {[](void* meter, std::uint64_t sequence, std::uint64_t bytes) {
            static_cast<progress_meter*>(meter)->read(sequence, bytes);
          },
          this};
}

std::string progress_meter::text(clock::time_point now) {
  // The file being read the longest way: the one of most bytes read so
  // far, sized now if it was not (one stat a drawing).
  in_flight* largest = nullptr;
  for (auto& [sequence, f] : jobs_)
    if (f.read != 0 && (largest == nullptr || f.read > largest->read)) largest = &f;
  if (largest != nullptr) size(*largest);
  const bool bytes_known = totals_known_ && unknown_sizes_ == 0;
  // A file may have grown since its size was taken.
  const std::uint64_t bytes_total = std::max(bytes_total_, bytes_done_);
  std::string line = "files " + std::to_string(files_done_) + "/" +
                     (totals_known_ ? std::to_string(files_entered_) : std::string("?"));
  line += ", " + bytes_text(bytes_done_) + "/" + (bytes_known ? bytes_text(bytes_total) : "?");
  if (bytes_known) {
    const std::uint64_t whole = bytes_total;
    const unsigned percent =
        whole != 0 ? static_cast<unsigned>(std::min<std::uint64_t>(100, bytes_done_ * 100 / whole))
        : files_entered_ != 0 ? static_cast<unsigned>(files_done_ * 100 / files_entered_)
                              : 100;
    line += ", " + std::to_string(percent) + "%";
  }
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(bytes_done_) / seconds : 0;
  line += ", " + bytes_text(static_cast<std::uint64_t>(rate)) + "/s";
  if (bytes_known && rate > 0)
    line += ", " +
            duration_text(static_cast<std::uint64_t>(
                static_cast<double>(bytes_total - bytes_done_) / rate + 0.5)) +
            " left";
  if (largest != nullptr)
    line += ", " + line_forms::quote_name(largest->name) + " " + bytes_text(largest->read) + "/" +
            (largest->size_known ? bytes_text(largest->size) : "?");
  return line;
}

void progress_meter::tick() {
  if (finished_) return;
  const clock::time_point now = clock::now();
  if (now - last_draw_ < interval_) return;
  draw(now);
}

void progress_meter::draw(clock::time_point now) {
  last_draw_ = now;
  std::string line = text(now);
  if (!in_place_) {
    (void)native::write_aside(std::string(companion::program_name) + ": " + line + "\n");
    return;
  }
  // Within the width, short of its last column, where a terminal may wrap
  // the line: bytes are at least as many as columns, and a character of
  // several bytes is not cut.
  const std::size_t most = static_cast<std::size_t>(std::max(columns_ - 1, 1));
  if (line.size() > most) {
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  // Blanks over what is left of a longer line before (the cursor stays
  // after them, as dd's does).
  if (shown_ > line.size()) line.append(shown_ - line.size(), ' ');
  if (output_on_terminal_) std::fflush(stdout);
  if (native::write_aside("\r" + line)) {
    drawn_ = true;
    shown_ = line.size();
  }
}

void progress_meter::take_off() {
  if (!drawn_) return;
  drawn_ = false;
  std::string blank(shown_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  (void)native::write_aside(blank);
  shown_ = 0;
}

void progress_meter::before_output() {
  if (output_on_terminal_) take_off();
}

void progress_meter::before_message(void* meter) {
  auto& m = *static_cast<progress_meter*>(meter);
  m.take_off();
}

void progress_meter::after_message(void* meter) { static_cast<progress_meter*>(meter)->tick(); }

void progress_meter::finish() {
  if (finished_) return;
  finished_ = true;
  if (in_place_) take_off();
}
