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
// first. One job is one worker: the module never runs in the process that
// prints, so a module that crashes loses no decided outcome.
//
// The workers are POSIX processes (fork, socketpairs, poll). A build without
// them (Windows: HASHRUN_CHECK_WORKERS is 0) accepts -j all the same, so that
// scripts run unchanged, and checks every entry here, one after another.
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
#include <cwchar>
#include <cwctype>
#include <deque>
#include <getopt.h>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#define HASHRUN_CHECK_WORKERS 0
#else
#define HASHRUN_CHECK_WORKERS 1
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif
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

// Whether `bytes` begins with a printable character of more than one byte,
// and its length. POSIX asks the locale, as coreutils does (in the C locale
// no byte past ASCII is printable); Windows names are UTF-8, where anything
// but a C1 control or an invalid sequence is taken as printable.
bool multibyte_printable(std::string_view bytes, std::size_t* length) {
#ifdef _WIN32
  unsigned char c = static_cast<unsigned char>(bytes[0]);
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || bytes.size() < n) return false;
  std::uint32_t point = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    unsigned char t = static_cast<unsigned char>(bytes[i]);
    if ((t & 0xC0) != 0x80) return false;
    point = point << 6 | (t & 0x3F);
  }
  static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[n] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) ||
      point < 0xA0)
    return false;
  *length = n;
  return true;
#else
  std::mbstate_t state{};
  wchar_t wide = 0;
  std::size_t n = std::mbrtowc(&wide, bytes.data(), bytes.size(), &state);
  if (n == 0 || n > bytes.size() || !std::iswprint(static_cast<wint_t>(wide))) return false;
  *length = n;
  return true;
#endif
}

// The quoting coreutils applies to a file name in a diagnostic (its
// shell-escape style, with ':' quoted too): the name as it is when no shell
// would misread it; in double quotes when a single quote is its only
// problem; otherwise in single quotes, a single quote written '\'' and each
// byte that is not a printable character in $'\ooo' (or its C escape).
// Printable is the locale's judgement, as for coreutils: in a UTF-8 locale a
// valid sequence of a printable character stays as it is, while C1 controls
// and invalid bytes are escaped, so that no name can send a terminal control
// sequence to standard error.
std::string quote_name(std::string_view name) {
  if (name.empty()) return "''";
  // Whether the bytes from `at` on start a printable character, and its length.
  auto printable = [&](std::size_t at, std::size_t* length) {
    unsigned char c = static_cast<unsigned char>(name[at]);
    *length = 1;
    if (c < 0x80) return c >= 0x20 && c != 0x7F;
    return multibyte_printable(name.substr(at), length);
  };
  bool needs = name.front() == '#' || name.front() == '~' ||
               (name.size() == 1 && (name[0] == '{' || name[0] == '}'));
  bool control = false, single = false, double_unsafe = false;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t length;
    if (!printable(i, &length)) {
      control = needs = true;
      i += 1;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '\'') single = true;
    if (std::strchr("$`\\\"!", c) != nullptr) double_unsafe = true;
    if (length == 1 && std::strchr(" !\"$&'()*;<=>?[\\^`|:", c) != nullptr) needs = true;
    i += length;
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
  for (std::size_t i = 0; i < name.size();) {
    std::size_t length;
    if (!printable(i, &length)) {
      unsigned char c = static_cast<unsigned char>(name[i++]);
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
    if (name[i] == '\'') {
      // '\'' closes whichever quoting is open and opens a plain one.
      out += "'\\''";
      in_dollar = false;
    } else {
      if (in_dollar) {
        out += "''";
        in_dollar = false;
      }
      out.append(name.substr(i, length));
    }
    i += length;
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
      "  -j, --jobs=N       check N files at a time (default: the CPUs it may run on)\n"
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
      "'TAG (name) = digest' where TAG is METHOD. A listed name - is standard input.\n"
      "Exit status: 0 if every listed file was read and matched, 1 if not,\n"
      "2 for a usage error or a method module that cannot be loaded.\n"
      "\n"
      "Report bugs to: hashrun@lists.hashrun.org\n"
      "hashrun home page: <https://www.hashrun.org/>\n",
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
  // The name as a GNU line would have it, where that reading differs and
  // is possible too; tried when `name` is not there.
  std::string other_name;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads one list line (its line end removed) into `entry`; false when it has
// none of the forms, or a digest of another length than `digest_chars`.
//
// The forms are those of coreutils' -c and hashrun's own:
//   TAG (name) = digest     BSD; one blank or none before '(', the name up to
//                           the last ')', blanks or tabs around '=' (OpenSSL
//                           writes "TAG(name)= digest")
//   digest  name            GNU: a blank or a tab, then a blank or a '*'
//   digest *name            (the mode mark), which may be left out
//   DIGEST name             hashrun: one blank, the name as it is
// After a digest and one blank, a name that begins with a blank or a '*'
// reads two ways. A digest with lower-case letters is GNU's (hashrun writes
// upper case unless told otherwise, and then a lower-case digest reads
// alike either way but for such names); one that could be upper case,
// decimal digits only or upper-case letters, is hashrun's, and the GNU
// reading is kept beside it for the case that the hashrun name is not there.
bool parse_line(std::string_view line, std::string_view tag, std::size_t digest_chars,
                list_entry& entry) {
  if (line.find('\0') != std::string_view::npos) return false;
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  bool escaped = i < line.size() && line[i] == '\\';
  if (escaped) ++i;
  std::string_view rest = line.substr(i);

  std::string_view digest, name, other;
  std::size_t open = tag.size();
  if (open < rest.size() && rest[open] == ' ') ++open;
  if (rest.size() > open && ascii_iequal(rest.substr(0, tag.size()), tag) && rest[open] == '(') {
    std::size_t close = rest.rfind(')');
    if (close == std::string_view::npos || close <= open) return false;
    std::size_t at = close + 1;
    while (at < rest.size() && is_blank(rest[at])) ++at;
    if (at == rest.size() || rest[at] != '=') return false;
    ++at;
    while (at < rest.size() && is_blank(rest[at])) ++at;
    digest = rest.substr(at);
    if (digest.size() != digest_chars) return false;
    name = rest.substr(open + 1, close - open - 1);
  } else {
    if (rest.size() < digest_chars + 2 || !is_blank(rest[digest_chars])) return false;
    digest = rest.substr(0, digest_chars);
    bool lower = std::any_of(digest.begin(), digest.end(), [](char c) { return c >= 'a' && c <= 'f'; });
    std::string_view after = rest.substr(digest_chars + 1);
    bool marked = after[0] == ' ' || after[0] == '*';
    if (rest[digest_chars] == '\t' || (lower && marked)) {
      name = marked ? after.substr(1) : after;
    } else {
      name = after;
      if (marked) other = after.substr(1);
    }
  }
  if (name.empty() || !std::all_of(digest.begin(), digest.end(), is_hex)) return false;
  entry.name.assign(name);
  entry.digest.assign(digest);
  entry.other_name.assign(other);
  if (!escaped) return true;
  if (!entry.other_name.empty() && !unescape(entry.other_name)) entry.other_name.clear();
  return unescape(entry.name);
}

// The longest name a file can be opened by, in bytes: Linux's PATH_MAX
// (4096, its NUL included) and other POSIX systems' at most as long; on
// Windows 32,767 UTF-16 units, each of up to three bytes of UTF-8.
#ifdef _WIN32
constexpr std::size_t longest_name = 32767 * 3;
#else
constexpr std::size_t longest_name = 4096;
#endif
// A list line holding such a name escaped (each byte at most two), a digest
// text of any length a module may write, and the form's few characters
// around them. Nothing longer is an entry: such a line is read past, not
// kept, so that a list without line ends (/dev/zero) cannot fill memory.
constexpr std::size_t longest_line = 2 * longest_name + message_size + 64;
// How far a line too long to be an entry is read in search of its end
// before the rest of the list is given up: a list is text, and a "line" of
// this size is a file that is no list, or one that never ends.
constexpr std::uintmax_t longest_skip = 256u << 20;

// Lines of a list, read through the same file input as the files it names.
// Only the line being read is held.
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
  // when a read failed (read_error() then says which). A line longer than
  // longest_line comes back empty with `too_long` set; one with no end
  // within longest_skip ends the list, with given_up() set.
  bool next(std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    bool any = false;
    std::uintmax_t length = 0;
    while (true) {
      if (length > longest_skip) {
        given_up_ = at_end_ = true;
        next_ = end_ = 0;
        return true;
      }
      if (next_ == end_) {
        if (at_end_) return any;
        // The cell is shared with the listed files' reads in between.
        set_input_error(NO_ERROR);
        ULONG got = read_input(buffer_, sizeof buffer_, handle_);
        if (got == 0) {
          at_end_ = true;
          error_ = input_error();
          if (error_ != NO_ERROR) return false;
          return any;
        }
        next_ = 0;
        end_ = got;
      }
      any = true;
      const char* start = buffer_ + next_;
      const void* stop = std::memchr(start, '\n', end_ - next_);
      std::size_t n = stop != nullptr ? static_cast<const char*>(stop) - start : end_ - next_;
      length += n;
      if (!too_long) {
        if (line.size() + n > longest_line) {
          too_long = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line.append(start, n);
        }
      }
      next_ += n;
      if (stop != nullptr) {
        ++next_;
        return true;
      }
    }
  }
  APIRET read_error() const { return error_; }
  bool given_up() const { return given_up_; }

 private:
  HFILE handle_ = 0;
  bool given_up_ = false;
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
  bool other_name = false;  // the entry's other reading was the file there
};

// Digests the file `name` and compares the digest with `digest`, in any
// letter case. The same open, read loop and module calls as hashrun's; the
// last-error cell is cleared first, as each file is a run of its own. The
// name "-" is standard input, as for hashrun and the GNU tools.
outcome check_one(const std::string& name, std::string_view digest, const method_entries& entries) {
  unsigned char block[block_size];
  char message[message_size];
  set_input_error(NO_ERROR);
  HFILE input = 0;
  if (name != "-") {
    input = open_input_mode(name.c_str(), OPEN_FLAGS_SEQUENTIAL | OPEN_FLAGS_NOWAIT |
                                              OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY);
    if (input == 0) return {input_error(), false};
  }
  // The text buffer starts as zero bytes for each file, as the module
  // guide promises: a module may append to what it finds there.
  std::memset(message, 0, sizeof message);
  APIRET rc = digest_input_file(input, entries, block, message);
  if (input != 0) close_input(input);
  if (rc != NO_ERROR) return {rc, false};
  return {NO_ERROR, std::strlen(message) == digest.size() && ascii_iequal(message, digest)};
}

// Whether a file of that name is there to be opened (what check_one would
// not find missing).
bool exists(const std::string& name) {
  set_input_error(NO_ERROR);
  HFILE input = open_input_mode(name.c_str(), OPEN_FLAGS_NOWAIT | OPEN_SHARE_DENYWRITE |
                                                  OPEN_ACCESS_READONLY);
  if (input != 0) close_input(input);
  return input != 0 || !is_missing(input_error());
}

outcome check_file(const list_entry& entry, const method_entries& entries) {
  outcome o = check_one(entry.name, entry.digest, entries);
  if (o.code != NO_ERROR && !entry.other_name.empty() && is_missing(o.code)) {
    outcome other = check_one(entry.other_name, entry.digest, entries);
    other.other_name = true;
    if (!is_missing(other.code)) return other;
  }
  return o;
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
  std::uint32_t other_size;
  std::uint32_t unused;
};

struct outcome_record {
  std::uint64_t sequence;
  std::uint32_t code;
  std::uint32_t matched;  // 1: the digest matched; 2: under the entry's other name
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
    return end_ - next_ >=
           sizeof header + header.name_size + header.digest_size + header.other_size;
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
  list_entry entry;
  while (in.read(&header, sizeof header)) {
    entry.name.resize(header.name_size);
    entry.digest.resize(header.digest_size);
    entry.other_name.resize(header.other_size);
    if (!in.read(entry.name.data(), entry.name.size()) ||
        !in.read(entry.digest.data(), entry.digest.size()) ||
        !in.read(entry.other_name.data(), entry.other_name.size()))
      break;
    outcome o = check_file(entry, entries);
    done.push_back({header.sequence, o.code, (o.matched ? 1u : 0u) | (o.other_name ? 2u : 0u)});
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
  std::size_t bytes = 0;  // what it holds of names and digest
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
    // One job is one worker too: the module then runs apart from the process
    // that prints, so that a module that crashes on one file loses none of
    // the lines decided before it.
    if (s.jobs >= 1) {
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
      while (more && window_.size() < window_size_ &&
             (window_.empty() || window_bytes_ < window_byte_limit)) {
        bool too_long = false;
        if (!reader.next(line, too_long)) {
          more = false;
          break;
        }
        ++line_number;
        // A list written on DOS or Windows ends its lines in CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!too_long && (line.empty() || line[0] == '#')) continue;
        pending item;
        if (!too_long && parse_line(line, tag_, digest_chars_, item.entry)) {
          ++counts_.properly_formatted;
        } else {
          ++counts_.misformatted;
          if (!settings_.warn) continue;
          item.is_entry = false;
          item.line = line_number;
          item.done = true;
        }
        item.bytes = item.entry.name.size() + item.entry.digest.size() + item.entry.other_name.size();
        window_bytes_ += item.bytes;
        window_.push_back(std::move(item));
        if (!pool()) {
          pending& p = window_.back();
          if (p.is_entry) {
            p.result = check_file(p.entry, entries_);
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
    if (reader.given_up())
      diagnostic("%s: %zu: line too long; the rest of the list is not read\n",
                 quote_name(shown).c_str(), line_number);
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
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
      diagnostic("cannot start a worker: %s\n", system_text(static_cast<APIRET>(errno)).c_str());
      std::exit(2);
    }
    if (pid == 0) {
#ifdef __linux__
      // A worker ends with this process, however it ends (killed, or by
      // SIGPIPE when its output is closed), rather than digesting what it
      // still holds. The parent may have ended before the signal was asked
      // for: then it is already another's child.
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
#else
      (void)parent;
#endif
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
                            static_cast<std::uint32_t>(p.entry.digest.size()),
                            static_cast<std::uint32_t>(p.entry.other_name.size()), 0};
      std::string& batch = batches[best];
      batch.append(reinterpret_cast<const char*>(&header), sizeof header);
      batch += p.entry.name;
      batch += p.entry.digest;
      batch += p.entry.other_name;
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
          p->result = {record.code, (record.matched & 1) != 0, (record.matched & 2) != 0};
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
        // Reported under the name the worker was reading: the other
        // reading's when the first names no file.
        p->result = {EIO, false, !p->entry.other_name.empty() && !exists(p->entry.name)};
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
      if (p.result.other_name) p.entry.name.swap(p.entry.other_name);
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
      window_bytes_ -= p.bytes;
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
  // The window holds at most window_size_ entries and, but for its first
  // entry, names and digests of at most this many bytes: long names make
  // fewer entries, not more memory.
  static constexpr std::size_t window_byte_limit = 2u << 20;
  std::size_t window_bytes_ = 0;
#if HASHRUN_CHECK_WORKERS
  std::vector<worker> workers_;
  std::uint64_t next_unsent_ = 0;  // first item that may still need a worker
#endif
  std::deque<pending> window_;
  std::uint64_t base_ = 0;         // sequence number of the window's first item
  list_counts counts_;
};

#if HASHRUN_CHECK_WORKERS
// The CPUs this process may run on, as nproc counts them: its affinity mask
// (taskset, cgroup cpusets), not every CPU that is online.
long usable_cpus() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? online : 1;
}
#endif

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
#ifndef _WIN32
  // The character type of the locale says which bytes of a name are
  // printable in a diagnostic; nothing else here depends on the locale.
  setlocale(LC_CTYPE, "");
#endif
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
        std::printf("%s (hashrun) %s\n"
                    "Copyright (C) 2026 The hashrun authors.\n"
                    "License Expat: <https://opensource.org/licenses/MIT>.\n"
                    "This is free software: you are free to change and redistribute it.\n"
                    "There is NO WARRANTY, to the extent permitted by law.\n",
                    program_name, HASHRUN_VERSION);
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
  if (s.jobs == 0) s.jobs = usable_cpus();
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
  // Line by line on a terminal, as stdio does for the coreutils tools, so
  // that a long run shows each outcome as it is decided.
  std::setvbuf(stdout, output_buffer, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF,
               sizeof output_buffer);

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
