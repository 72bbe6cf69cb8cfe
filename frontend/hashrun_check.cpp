// hashrun-check: reads lists of digests and checks each listed file against
// its digest, computed by the method module that hashrun would load for the
// same method name, on several processes at once.
//
//   hashrun-check [OPTION]... METHOD [LIST]...
//
// The module is loaded and bound once, in this process, before the workers
// are forked: a module keeps one digest context per process, so each worker
// digests one file at a time through its own copy. This process reads the
// lists, hands the entries out, and prints the outcomes in list order from a
// window of a fixed number of entries (four times what the workers may hold
// at once, at least 1024), so that neither the order of the output nor the
// memory used depends on the length of a list or on which worker finishes
// first. With one job there are no workers: the entries are
// checked here, one after another.
//
// The workers are POSIX processes (fork, socketpairs, poll). A build without
// them (Windows: HASHRUN_CHECK_WORKERS is 0) accepts -j all the same, so that
// scripts run unchanged, and checks every entry here, as with one job.
//
// Texts and exit statuses follow the coreutils checksum tools (sha256sum -c):
// exit status 0 when every listed file was read and matched, 1 otherwise, 2
// for a usage error or a module that cannot be bound.
#include "file_input.hpp"
#include "message.hpp"
#include "method_module.hpp"
#include "os2.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <getopt.h>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#define HASHRUN_CHECK_WORKERS 0
#else
#define HASHRUN_CHECK_WORKERS 1
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifndef HASHRUN_VERSION
#define HASHRUN_VERSION "unknown"
#endif

namespace {

constexpr const char* program_name = "hashrun-check";

struct settings {
  long jobs = 0;
  bool quiet = false;
  bool status_only = false;
  bool strict = false;
  bool warn = false;
  bool ignore_missing = false;
};

// ---------------------------------------------------------------- messages

// The quoting coreutils applies to a file name in a diagnostic: the name as
// it is when no shell would misread it, otherwise in single quotes, with a
// single quote written '\'' and a control character as $'\ooo' (or its C
// escape), and in double quotes when a single quote is its only problem.
std::string quote_name(std::string_view name) {
  if (name.empty()) return "''";
  bool needs = name.front() == '#' || name.front() == '~';
  bool control = false, single = false, double_unsafe = false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) control = needs = true;
    if (c == '\'') single = true;
    if (std::strchr("$`\\\"!", c) != nullptr) double_unsafe = true;
    if (c != 0 && std::strchr(" !\"$&'()*;<=>?[\\^`|:", c) != nullptr) needs = true;
  }
  if (!needs) return std::string(name);
  if (single && !control && !double_unsafe) {
    std::string out(1, '"');
    out.append(name);
    out += '"';
    return out;
  }
  std::string out = "'";
  bool in_dollar = false;  // inside a $'...' run
  for (unsigned char c : name) {
    bool special = c < 0x20 || c == 0x7F;
    if (special) {
      if (!in_dollar) {
        out += "'$'";
        in_dollar = true;
      }
      static constexpr const char* names = "abtnvfr";
      if (c >= 7 && c <= 13) {
        out += '\\';
        out += names[c - 7];
      } else {
        char octal[5];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        out += octal;
      }
      continue;
    }
    if (in_dollar) {
      out += "''";
      in_dollar = false;
    }
    if (c == '\'')
      out += "'\\''";
    else
      out += static_cast<char>(c);
  }
  out += '\'';
  return out;
}

// stdout is written before every diagnostic, so that a terminal that shows
// both streams shows them in the order of the list.
// (mingw-w64's C++ stdio is its own, of C99 formats, not msvcrt's.)
#ifdef __MINGW_PRINTF_FORMAT
#define HASHRUN_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define HASHRUN_PRINTF_FORMAT printf
#endif
void diagnostic(const char* format, ...) __attribute__((format(HASHRUN_PRINTF_FORMAT, 1, 2)));
void diagnostic(const char* format, ...) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", program_name);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// The system's text for `code`, without its line end, as hashrun reports it.
std::string system_text(APIRET code) {
  char message[message_size];
  if (lookup_message(code, message, message_size) != 0) return "Error " + std::to_string(code);
  std::string text(message);
  // Windows' texts end in CR LF, the POSIX ones in LF.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A file name in an outcome line: as it is, unless it holds a line end, which
// would end the line early; then it is written with a leading backslash and
// backslashes, line ends and carriage returns escaped, the form the list
// lines themselves use (and sha256sum -c prints).
void print_name(std::string_view name) {
  if (name.find('\n') == std::string_view::npos) {
    std::fwrite(name.data(), 1, name.size(), stdout);
    return;
  }
  std::putchar('\\');
  for (char c : name) {
    if (c == '\\')
      std::fputs("\\\\", stdout);
    else if (c == '\n')
      std::fputs("\\n", stdout);
    else if (c == '\r')
      std::fputs("\\r", stdout);
    else
      std::putchar(c);
  }
}

[[noreturn]] void usage_error(const char* what) {
  if (what != nullptr) std::fprintf(stderr, "%s: %s\n", program_name, what);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program_name);
  std::exit(2);
}

void print_help() {
  std::printf(
      "Usage: %s [OPTION]... METHOD [LIST]...\n"
      "Check the files named in each LIST against their digests, computed by the\n"
      "method module that hashrun loads for METHOD.\n"
      "With no LIST, or when LIST is -, read standard input.\n"
      "\n"
#if HASHRUN_CHECK_WORKERS
      "  -j, --jobs=N       check N files at a time (default: the number of online CPUs)\n"
#else
      "  -j, --jobs=N       accepted; this build checks one file at a time\n"
#endif
      "      --ignore-missing  don't fail or report status for missing files\n"
      "      --quiet        don't print OK for each successfully verified file\n"
      "      --status       don't output anything, status code shows success\n"
      "      --strict       exit non-zero for improperly formatted checksum lines\n"
      "  -w, --warn         warn about improperly formatted checksum lines\n"
      "      --help         display this help and exit\n"
      "      --version      output version information and exit\n"
      "\n"
      "List lines: hashrun's 'DIGEST NAME', the GNU 'digest  name' and\n"
      "'digest *name' (a leading backslash marks an escaped name), and the BSD\n"
      "'TAG (name) = digest' where TAG is METHOD.\n"
      "Exit status: 0 if every listed file was read and matched, 1 if not,\n"
      "2 for a usage error or a method module that cannot be loaded.\n",
      program_name);
}

// ------------------------------------------------------------- list lines

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The escapes of a GNU list line whose first character is a backslash:
// "\\\\", "\\n" and "\\r"; any other backslash makes the line malformed.
bool unescape(std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    if (++i == name.size()) return false;
    switch (name[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  name = std::move(out);
  return true;
}

struct list_entry {
  std::string name;
  std::string digest;
};

// Reads one list line (its line end removed) into `entry`; false when it has
// none of the forms, or a digest of another length than `digest_chars`.
//
// After the digest, hashrun writes one blank and the name, whatever the name
// begins with; the GNU tools write two characters, a blank and then a blank
// or '*'. A digest in upper case can only be hashrun's, so its one blank is
// all of the separator; in lower case (hashrun's case option, or the GNU
// tools) a second blank or '*' belongs to the separator, not to the name.
bool parse_line(std::string_view line, std::string_view tag, std::size_t digest_chars,
                list_entry& entry) {
  if (line.find('\0') != std::string_view::npos) return false;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool escaped = i < line.size() && line[i] == '\\';
  if (escaped) ++i;
  std::string_view rest = line.substr(i);

  std::string_view digest, name;
  if (rest.size() > tag.size() + 2 && ascii_iequal(rest.substr(0, tag.size()), tag) &&
      rest.substr(tag.size(), 2) == " (") {
    // TAG (name) = digest: the name ends at the ") = " before the digest.
    std::string_view body = rest.substr(tag.size() + 2);
    if (body.size() < digest_chars + 4) return false;
    digest = body.substr(body.size() - digest_chars);
    if (body.substr(body.size() - digest_chars - 4, 4) != ") = ") return false;
    name = body.substr(0, body.size() - digest_chars - 4);
  } else {
    if (rest.size() < digest_chars + 2 || rest[digest_chars] != ' ') return false;
    digest = rest.substr(0, digest_chars);
    bool upper = std::any_of(digest.begin(), digest.end(), [](char c) { return c >= 'A' && c <= 'F'; }) &&
                 std::none_of(digest.begin(), digest.end(), [](char c) { return c >= 'a' && c <= 'f'; });
    std::size_t start = digest_chars + 1;
    if (!upper && (rest[start] == ' ' || rest[start] == '*')) ++start;
    name = rest.substr(start);
  }
  if (name.empty() || !std::all_of(digest.begin(), digest.end(), is_hex)) return false;
  entry.name.assign(name);
  entry.digest.assign(digest);
  return !escaped || unescape(entry.name);
}

// Lines of a list, read through the same file input as the files it names.
// A line may be of any length; only the line being read is held.
class list_reader {
 public:
  // Opens `name` ("-": standard input); false, with the code, when it fails.
  bool open(const std::string& name, APIRET* code) {
    set_input_error(NO_ERROR);
    if (name == "-") {
      handle_ = 0;
      return true;
    }
    // Not a sequential open: the list is read in large blocks of its own and
    // leaves the read-ahead buffer to the files it names.
    handle_ = open_input_mode(name.c_str(), OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY);
    if (handle_ == 0) *code = input_error();
    return handle_ != 0;
  }
  void close() {
    if (handle_ != 0) close_input(handle_);
  }

  // The next line without its line end; false at the end of the list or
  // when a read failed (read_error() then says which).
  bool next(std::string& line) {
    line.clear();
    while (true) {
      if (next_ == end_) {
        if (at_end_) return !line.empty();
        // The cell is shared with the listed files' reads in between.
        set_input_error(NO_ERROR);
        ULONG got = read_input(buffer_, sizeof buffer_, handle_);
        if (got == 0) {
          at_end_ = true;
          error_ = input_error();
          if (error_ != NO_ERROR) return false;
          return !line.empty();
        }
        next_ = 0;
        end_ = got;
      }
      const char* start = buffer_ + next_;
      const void* stop = std::memchr(start, '\n', end_ - next_);
      if (stop != nullptr) {
        std::size_t n = static_cast<const char*>(stop) - start;
        line.append(start, n);
        next_ += n + 1;
        return true;
      }
      line.append(start, end_ - next_);
      next_ = end_;
    }
  }
  APIRET read_error() const { return error_; }

 private:
  HFILE handle_ = 0;
  char buffer_[64 * 1024];
  std::size_t next_ = 0, end_ = 0;
  bool at_end_ = false;
  APIRET error_ = NO_ERROR;
};

// ------------------------------------------------------------ checking

// Whether `code` says that a listed file is not there, for --ignore-missing.
// Windows tells a missing file from a missing folder on its path.
bool is_missing(APIRET code) {
#ifdef _WIN32
  // ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND of <winerror.h>, numbers
  // that OS/2 gives the same errors.
  constexpr APIRET file_not_found = 2, path_not_found = 3;
  return code == file_not_found || code == path_not_found;
#else
  return code == ENOENT;
#endif
}

// What became of one listed file: `code` is the error number of a failed
// open or read, 0 when the file was read to its end.
struct outcome {
  APIRET code = NO_ERROR;
  bool matched = false;
};

// Digests the file `name` and compares the digest with `digest`, in any
// letter case. The same open, read loop and module calls as hashrun's; the
// last-error cell is cleared first, as each file is a run of its own.
outcome check_file(const char* name, std::string_view digest, const method_entries& entries) {
  unsigned char block[block_size];
  char message[message_size];
  set_input_error(NO_ERROR);
  HFILE input = open_input_mode(
      name, OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NOWAIT | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY);
  if (input == 0) return {input_error(), false};
  APIRET rc = digest_input_file(input, entries, block, message);
  close_input(input);
  if (rc != NO_ERROR) return {rc, false};
  return {NO_ERROR, std::strlen(message) == digest.size() && ascii_iequal(message, digest)};
}

#if HASHRUN_CHECK_WORKERS
// ------------------------------------------------------------- workers
//
// Each worker has one stream socket to this process: requests go down it,
// outcomes come back up it. A request is a header (sequence number, name
// length, digest length) and the two texts; an outcome is the sequence
// number, the error number and the match flag. Sockets rather than pipes so
// that writing to a worker that has died fails with EPIPE instead of
// raising SIGPIPE, which stays meant for standard output.

struct request_header {
  std::uint64_t sequence;
  std::uint32_t name_size;
  std::uint32_t digest_size;
};

struct outcome_record {
  std::uint64_t sequence;
  std::uint32_t code;
  std::uint32_t matched;
};

// Moves `fd` above 0, 1 and 2. When the program was started with a standard
// stream closed, a new socket may take its number, and the list read from
// standard input or the outcomes written to standard output would then go
// to a worker instead of failing as they should.
bool above_standard_streams(int& fd) {
  if (fd > STDERR_FILENO) return true;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  fd = moved;
  return moved >= 0;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Buffered reads of one socket.
class stream_reader {
 public:
  explicit stream_reader(int fd) : fd_(fd) {}
  // Reads exactly `size` bytes; false at the end of the stream.
  bool read(void* out, std::size_t size) {
    char* to = static_cast<char*>(out);
    while (size > 0) {
      if (next_ == end_ && !fill()) return false;
      std::size_t n = std::min(size, end_ - next_);
      std::memcpy(to, buffer_ + next_, n);
      next_ += n;
      to += n;
      size -= n;
    }
    return true;
  }
  // Whether a whole request is already in the buffer.
  bool request_buffered() const {
    request_header header;
    if (end_ - next_ < sizeof header) return false;
    std::memcpy(&header, buffer_ + next_, sizeof header);
    return end_ - next_ >= sizeof header + header.name_size + header.digest_size;
  }

 private:
  bool fill() {
    ssize_t n;
    do {
      n = ::read(fd_, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    next_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
  int fd_;
  char buffer_[64 * 1024];
  std::size_t next_ = 0, end_ = 0;
};

// The requests one worker may hold at a time, and how many outcomes it
// gathers before it sends them while more requests wait. Handing out and
// collecting an entry costs this process a few system calls and the worker a
// wake-up: for files of a few KiB that is as much as digesting them, so the
// entries go out and come back in runs. Outcomes go back at the latest when
// the worker has no whole request left, and after a quarter of its depth, so
// that this process refills it before it runs dry. The depth is enough small
// files to keep a worker busy for a few milliseconds, a scheduler time
// slice, while this process waits for a CPU on a loaded machine.
constexpr std::size_t worker_depth = 64;
constexpr std::size_t outcome_run = worker_depth / 4;

[[noreturn]] void worker_main(int fd, const method_entries& entries) {
  static stream_reader in(fd);
  std::vector<outcome_record> done;
  request_header header;
  std::string name, digest;
  while (in.read(&header, sizeof header)) {
    name.resize(header.name_size);
    digest.resize(header.digest_size);
    if (!in.read(name.data(), name.size()) || !in.read(digest.data(), digest.size())) break;
    outcome o = check_file(name.c_str(), digest, entries);
    done.push_back({header.sequence, o.code, o.matched ? 1u : 0u});
    if (done.size() >= outcome_run || !in.request_buffered()) {
      if (!write_all(fd, reinterpret_cast<const char*>(done.data()),
                     done.size() * sizeof(outcome_record)))
        break;
      done.clear();
    }
  }
  _exit(0);
}

struct worker {
  pid_t pid = -1;
  int fd = -1;
  std::deque<std::uint64_t> in_flight;
  bool isolating = false;  // holds one entry alone; takes no more until it is done
  std::string received;  // a part of an outcome record
};
#endif  // HASHRUN_CHECK_WORKERS

// One item of the window: a listed file to check, or a misformatted line to
// report under --warn, kept in list order.
struct pending {
  bool is_entry = true;
  std::size_t line = 0;  // the line number of a misformatted line
  list_entry entry;
  bool sent = false;
  bool done = false;
  int lost = 0;  // how often a worker ended while it held this entry
  outcome result;
};

struct list_counts {
  std::uintmax_t properly_formatted = 0;
  std::uintmax_t misformatted = 0;
  std::uintmax_t unreadable = 0;
  std::uintmax_t mismatched = 0;
  std::uintmax_t matched = 0;
};

class checker {
 public:
  checker(const settings& s, const method_entries& entries, std::string tag,
          std::size_t digest_chars)
      : settings_(s), entries_(entries), tag_(std::move(tag)), digest_chars_(digest_chars) {
#if HASHRUN_CHECK_WORKERS
    if (s.jobs > 1) {
      // Room for the entries the workers hold and as many again three times
      // over, so that a large file at the head of the window leaves the
      // workers files to go on with.
      window_size_ =
          std::max<std::size_t>(1024, static_cast<std::size_t>(s.jobs) * worker_depth * 4);
      workers_.resize(static_cast<std::size_t>(s.jobs));
      for (std::size_t i = 0; i < workers_.size(); ++i) start_worker(i);
    }
#endif
  }

#if HASHRUN_CHECK_WORKERS
  ~checker() {
    for (auto& w : workers_) close(w.fd);
    for (auto& w : workers_)
      while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
#endif

  // Checks one list; true when all went well.
  bool check_list(const std::string& list_name) {
    const std::string shown = list_name == "-" ? "standard input" : list_name;
    list_reader reader;
    APIRET code = NO_ERROR;
    if (!reader.open(list_name, &code)) {
      diagnostic("%s: %s\n", quote_name(shown).c_str(), system_text(code).c_str());
      return false;
    }
    counts_ = list_counts{};
    std::string line;
    std::size_t line_number = 0;
    bool more = true;
    while (more || !window_.empty()) {
      while (more && window_.size() < window_size_) {
        if (!reader.next(line)) {
          more = false;
          break;
        }
        ++line_number;
        // A list written on DOS or Windows ends its lines in CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        pending item;
        if (parse_line(line, tag_, digest_chars_, item.entry)) {
          ++counts_.properly_formatted;
        } else {
          ++counts_.misformatted;
          if (!settings_.warn) continue;
          item.is_entry = false;
          item.line = line_number;
          item.done = true;
        }
        window_.push_back(std::move(item));
        if (!pool()) {
          pending& p = window_.back();
          if (p.is_entry) {
            p.result = check_file(p.entry.name.c_str(), p.entry.digest, entries_);
            p.done = true;
          }
          print_ready(shown);
        }
      }
#if HASHRUN_CHECK_WORKERS
      if (pool()) {
        send_requests();
        print_ready(shown);
        if (!window_.empty()) receive_outcomes();
      }
#endif
    }
    reader.close();
    if (reader.read_error() != NO_ERROR) {
      diagnostic("%s: %s\n", quote_name(shown).c_str(), system_text(reader.read_error()).c_str());
      return false;
    }
    return summarise(shown);
  }

 private:
#if HASHRUN_CHECK_WORKERS
  bool pool() const { return !workers_.empty(); }

  void start_worker(std::size_t index) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 ||
        !above_standard_streams(pair[0]) || !above_standard_streams(pair[1])) {
      diagnostic("cannot start a worker: %s\n", system_text(static_cast<APIRET>(errno)).c_str());
      std::exit(2);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
      diagnostic("cannot start a worker: %s\n", system_text(static_cast<APIRET>(errno)).c_str());
      std::exit(2);
    }
    if (pid == 0) {
      close(pair[0]);
      for (auto& w : workers_)
        if (w.fd >= 0) close(w.fd);
      worker_main(pair[1], entries_);
    }
    close(pair[1]);
    workers_[index].pid = pid;
    workers_[index].fd = pair[0];
    workers_[index].in_flight.clear();
    workers_[index].isolating = false;
    workers_[index].received.clear();
  }

  pending* find(std::uint64_t sequence) {
    if (sequence < base_ || sequence - base_ >= window_.size()) return nullptr;
    return &window_[sequence - base_];
  }

  // Hands each entry that no worker has yet to the worker with the fewest.
  void send_requests() {
    std::vector<std::string> batches(workers_.size());
    for (; next_unsent_ < base_ + window_.size(); ++next_unsent_) {
      pending& p = window_[next_unsent_ - base_];
      if (p.done || p.sent) continue;
      std::size_t best = workers_.size();
      for (std::size_t i = 0; i < workers_.size(); ++i)
        if (!workers_[i].isolating &&
            (best == workers_.size() || workers_[i].in_flight.size() < workers_[best].in_flight.size()))
          best = i;
      if (best == workers_.size() || workers_[best].in_flight.size() >= worker_depth) break;
      // An entry whose worker died goes alone to an idle worker, so that a
      // second death is its own and no other entry's.
      if (p.lost > 0) {
        if (!workers_[best].in_flight.empty()) break;
        workers_[best].isolating = true;
      }
      request_header header{next_unsent_, static_cast<std::uint32_t>(p.entry.name.size()),
                            static_cast<std::uint32_t>(p.entry.digest.size())};
      std::string& batch = batches[best];
      batch.append(reinterpret_cast<const char*>(&header), sizeof header);
      batch += p.entry.name;
      batch += p.entry.digest;
      workers_[best].in_flight.push_back(next_unsent_);
      p.sent = true;
    }
    for (std::size_t i = 0; i < workers_.size(); ++i)
      if (!batches[i].empty() && !write_all(workers_[i].fd, batches[i].data(), batches[i].size()))
        worker_lost(i);
  }

  // Waits for outcomes and files them in the window.
  void receive_outcomes() {
    std::vector<pollfd> fds;
    for (auto& w : workers_) fds.push_back({w.fd, POLLIN, 0});
    while (poll(fds.data(), fds.size(), -1) < 0)
      if (errno != EINTR) return;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      if (fds[i].revents == 0) continue;
      worker& w = workers_[i];
      char buffer[4096];
      ssize_t n = recv(w.fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        worker_lost(i);
        continue;
      }
      w.received.append(buffer, static_cast<std::size_t>(n));
      std::size_t at = 0;
      for (; at + sizeof(outcome_record) <= w.received.size(); at += sizeof(outcome_record)) {
        outcome_record record;
        std::memcpy(&record, w.received.data() + at, sizeof record);
        auto it = std::find(w.in_flight.begin(), w.in_flight.end(), record.sequence);
        if (it != w.in_flight.end()) w.in_flight.erase(it);
        if (w.in_flight.empty()) w.isolating = false;
        if (pending* p = find(record.sequence)) {
          p->result = {record.code, record.matched != 0};
          p->done = true;
        }
      }
      w.received.erase(0, at);
    }
  }

  // A worker ended (only a module that crashes on some input ends one). Its
  // entries go to the others once more, as it may have finished some and
  // not yet said so; an entry whose worker ends a second time is reported
  // as unreadable. A new worker takes the place of the old one.
  void worker_lost(std::size_t index) {
    worker& w = workers_[index];
    close(w.fd);
    w.fd = -1;  // the number may come back from socketpair for the new worker
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (std::uint64_t sequence : w.in_flight) {
      pending* p = find(sequence);
      if (p == nullptr) continue;
      if (++p->lost >= 2) {
        p->result = {EIO, false};
        p->done = true;
      } else {
        p->sent = false;
        next_unsent_ = std::min(next_unsent_, sequence);
      }
    }
    start_worker(index);
  }
#else
  bool pool() const { return false; }
#endif

  // Prints the finished items at the head of the window.
  void print_ready(const std::string& list) {
    while (!window_.empty() && window_.front().done) {
      pending& p = window_.front();
      if (!p.is_entry) {
        diagnostic("%s: %zu: improperly formatted %s checksum line\n", quote_name(list).c_str(),
                   p.line, upper_tag().c_str());
      } else if (p.result.code != NO_ERROR) {
        if (!(settings_.ignore_missing && is_missing(p.result.code))) {
          ++counts_.unreadable;
          diagnostic("%s: %s\n", quote_name(p.entry.name).c_str(), system_text(p.result.code).c_str());
          if (!settings_.status_only) {
            print_name(p.entry.name);
            std::fputs(": FAILED open or read\n", stdout);
          }
        }
      } else if (!p.result.matched) {
        ++counts_.mismatched;
        if (!settings_.status_only) {
          print_name(p.entry.name);
          std::fputs(": FAILED\n", stdout);
        }
      } else {
        ++counts_.matched;
        if (!settings_.status_only && !settings_.quiet) {
          print_name(p.entry.name);
          std::fputs(": OK\n", stdout);
        }
      }
      window_.pop_front();
      ++base_;
    }
#if HASHRUN_CHECK_WORKERS
    if (next_unsent_ < base_) next_unsent_ = base_;
#endif
  }

  std::string upper_tag() const {
    std::string t = tag_;
    ascii_upper(t.data());
    return t;
  }

  bool summarise(const std::string& list) {
    const list_counts& c = counts_;
    if (c.properly_formatted == 0) {
      diagnostic("%s: no properly formatted checksum lines found\n", quote_name(list).c_str());
      return false;
    }
    if (!settings_.status_only) {
      if (c.misformatted != 0)
        diagnostic(c.misformatted == 1 ? "WARNING: %ju line is improperly formatted\n"
                                       : "WARNING: %ju lines are improperly formatted\n",
                   c.misformatted);
      if (c.unreadable != 0)
        diagnostic(c.unreadable == 1 ? "WARNING: %ju listed file could not be read\n"
                                     : "WARNING: %ju listed files could not be read\n",
                   c.unreadable);
      if (c.mismatched != 0)
        diagnostic(c.mismatched == 1 ? "WARNING: %ju computed checksum did NOT match\n"
                                     : "WARNING: %ju computed checksums did NOT match\n",
                   c.mismatched);
      if (settings_.ignore_missing && c.matched == 0)
        diagnostic("%s: no file was verified\n", quote_name(list).c_str());
    }
    return c.matched != 0 && c.mismatched == 0 && c.unreadable == 0 &&
           !(settings_.strict && c.misformatted != 0);
  }

  const settings& settings_;
  const method_entries& entries_;
  std::string tag_;
  std::size_t digest_chars_;
  std::size_t window_size_ = 1;
#if HASHRUN_CHECK_WORKERS
  std::vector<worker> workers_;
  std::uint64_t next_unsent_ = 0;  // first item that may still need a worker
#endif
  std::deque<pending> window_;
  std::uint64_t base_ = 0;         // sequence number of the window's first item
  list_counts counts_;
};

long parse_jobs(const char* text) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < 1 || n > 4096) {
    std::fprintf(stderr, "%s: invalid number of jobs: %s\n", program_name,
                 quote_name(text).c_str());
    usage_error(nullptr);
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  enum { opt_ignore_missing = 256, opt_quiet, opt_status, opt_strict, opt_help, opt_version };
  static const option long_options[] = {
      {"jobs", required_argument, nullptr, 'j'},
      {"ignore-missing", no_argument, nullptr, opt_ignore_missing},
      {"quiet", no_argument, nullptr, opt_quiet},
      {"status", no_argument, nullptr, opt_status},
      {"strict", no_argument, nullptr, opt_strict},
      {"warn", no_argument, nullptr, 'w'},
      {"help", no_argument, nullptr, opt_help},
      {"version", no_argument, nullptr, opt_version},
      {nullptr, 0, nullptr, 0},
  };
  settings s;
  int c;
  // The option messages are written here, under the program's own name
  // rather than the path it was started by.
  opterr = 0;
  while ((c = getopt_long(argc, argv, ":j:w", long_options, nullptr)) != -1) {
    switch (c) {
      case 'j': s.jobs = parse_jobs(optarg); break;
      // --warn, --quiet and --status choose how much is said: the last of
      // them counts, as in the coreutils tools.
      case 'w': s.warn = true, s.quiet = false, s.status_only = false; break;
      case opt_quiet: s.quiet = true, s.warn = false, s.status_only = false; break;
      case opt_status: s.status_only = true, s.warn = false, s.quiet = false; break;
      case opt_ignore_missing: s.ignore_missing = true; break;
      case opt_strict: s.strict = true; break;
      case opt_help: print_help(); return std::fflush(stdout) == 0 ? 0 : 1;
      case opt_version:
        std::printf("%s (hashrun) %s\n", program_name, HASHRUN_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
      case ':':
        if (optopt == 'j' && std::strncmp(argv[optind - 1], "--", 2) != 0)
          std::fprintf(stderr, "%s: option requires an argument -- 'j'\n", program_name);
        else
          std::fprintf(stderr, "%s: option '%s' requires an argument\n", program_name,
                       argv[optind - 1]);
        usage_error(nullptr);
      default:
        if (optopt != 0)
          std::fprintf(stderr, "%s: invalid option -- '%c'\n", program_name, optopt);
        else
          std::fprintf(stderr, "%s: unrecognized option '%s'\n", program_name, argv[optind - 1]);
        usage_error(nullptr);
    }
  }
  if (optind >= argc) usage_error("missing METHOD");
  const char* method = argv[optind++];
  std::vector<std::string> lists(argv + optind, argv + argc);
  if (lists.empty()) lists.emplace_back("-");
#if HASHRUN_CHECK_WORKERS
  if (s.jobs == 0) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    s.jobs = online > 0 ? online : 1;
  }
#endif

  char module_name[module_name_size];
  char message[message_size];
  build_module_name(module_name, method);
  HMODULE module = nullptr;
  method_entries entries;
  if (!bind_method_module(module_name, message, &module, &entries)) return 2;

  // The module does not say how long its digest is; the text it writes for
  // the empty message does.
  std::memset(message, 0, message_size);
  unsigned char nothing[1] = {0};
  entries.init();
  entries.update(nothing, 0);
  entries.result(message);
  const std::size_t digest_chars = std::strlen(message);

  static char output_buffer[64 * 1024];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

  bool all_good = true;
  {
    checker check(s, entries, method, digest_chars);
    for (const auto& list : lists)
      if (!check.check_list(list)) all_good = false;
  }
  (void)DosFreeModule(module);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", program_name,
                 system_text(static_cast<APIRET>(errno != 0 ? errno : EIO)).c_str());
    return 1;
  }
  return all_good ? 0 : 1;
}
