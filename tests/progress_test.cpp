// --progress seen from outside: the line under a pseudo-terminal (its form,
// how often it is drawn, taken off before messages and output lines and at
// the end), the log lines to a pipe, and standard output and the exit
// status the same as without it, standard error closed or gone included.
// The runs last as long as the test feeds a FIFO, which the programs read
// as one of their files: the test decides the length, and bounds the
// redraws by the time it measured itself.
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace test_support;
namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// The FIFO's content, fed in pieces with pauses between them: a run of
// about 1.6 s, with the workers' progress messages as often as they send
// them (ten a second), more than the line is drawn.
constexpr std::size_t piece = 2 * 1024 * 1024, pieces = 16;
constexpr auto pause = std::chrono::milliseconds(100);

// A drawn line: files, bytes, the percentage and time left only with
// known totals, the rate, the largest file in flight.
const std::regex drawn(
    "files [0-9]+/([0-9]+|\\?), [0-9.]+ (B|KiB|MiB|GiB)/([0-9.]+ (B|KiB|MiB|GiB)|\\?)"
    "(, [0-9]+%)?, [0-9.]+ (B|KiB|MiB|GiB)/s(, [0-9]+:[0-9][0-9] left)?"
    "(, .+ [0-9.]+ (B|KiB|MiB|GiB)/([0-9.]+ (B|KiB|MiB|GiB)|\\?))? *");

std::string content() { return pseudo_random_bytes(piece * pieces, 36); }

// Writes content() into the FIFO `path` in pieces, from a thread. The open
// is read-write, so that it never waits for the reader, and so that a
// reader that opens without waiting finds a writer there.
class fifo_feeder {
 public:
  explicit fifo_feeder(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    thread_ = std::thread([this] {
      const std::string data = content();
      for (std::size_t i = 0; i < pieces; ++i) {
        std::this_thread::sleep_for(pause);
        for (std::size_t at = i * piece; at < (i + 1) * piece;) {
          const ssize_t n = write(fd_, data.data() + at, (i + 1) * piece - at);
          if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
          }
          // A program that stopped reading fails its test, not hangs it.
          pollfd room{fd_, POLLOUT, 0};
          if (n < 0 && errno == EAGAIN && poll(&room, 1, 10000) == 1) continue;
          return;
        }
      }
      // The reader sees the end once this, the only writer, is gone; the
      // pipe's last bytes stay readable.
      close(fd_);
      fd_ = -1;
    });
  }
  ~fifo_feeder() {
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = -1;
  std::thread thread_;
};

// A command and its environment (this process's, `HASHRUN_MODULE_PATH` and
// `extra`), made before a fork: the child of a process with threads calls
// nothing that may allocate.
struct prepared_command {
  prepared_command(const std::vector<std::string>& argv, std::vector<std::string> extra = {})
      : words(argv), settings(std::move(extra)) {
    settings.push_back("HASHRUN_MODULE_PATH=" + shipped_module_dir());
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    for (char** e = environ; *e != nullptr; ++e)
      if (!std::string_view(*e).starts_with("HASHRUN_")) env.push_back(*e);
    for (std::string& e : settings) env.push_back(e.data());
    env.push_back(nullptr);
  }
  [[noreturn]] void exec() const { execve(args[0], args.data(), env.data()), _exit(127); }
  std::vector<std::string> words, settings;
  std::vector<char*> args, env;
};

struct terminal_run {
  std::string terminal;  // all that reached the pseudo-terminal
  std::string out;       // standard output, when not on the terminal
  int status = -1;
  double seconds = 0;    // from the start to the end, as the test saw it
};

// Runs `argv` in `dir` with standard error (and with `stdout_too` standard
// output) on a pseudo-terminal 100 columns wide that passes the bytes as
// they are (no LF to CR LF), and standard output otherwise into a file.
// nullopt when no pseudo-terminal can be had.
std::optional<terminal_run> run_on_terminal(const std::vector<std::string>& argv,
                                            const std::string& dir, const std::string& out_file,
                                            bool stdout_too = false,
                                            unsigned short columns = 100) {
  const prepared_command command(argv);
  termios modes{};
  cfmakeraw(&modes);
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  int master = -1;
  const auto start = clock_type::now();
  const pid_t pid = forkpty(&master, nullptr, &modes, &size);
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    if (!stdout_too) {
      const int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      close(fd);
    }
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    close(null);
    if (chdir(dir.c_str()) != 0) _exit(126);
    command.exec();
  }
  terminal_run r;
  char buffer[4096];
  // Read until the last holder of the terminal's other end is gone (EIO).
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) r.terminal.append(buffer, static_cast<std::size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  r.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!stdout_too) {
    std::ifstream in(out_file, std::ios::binary);
    r.out.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(out_file);
  }
  return r;
}

// The terminal's bytes as the parts between carriage returns.
std::vector<std::string> parts(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t cr; (cr = text.find('\r', at)) != std::string::npos; at = cr + 1)
    out.push_back(text.substr(at, cr - at));
  out.push_back(text.substr(at));
  return out;
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

class progress : public testing::Test {
 protected:
  void SetUp() override {
    if (emulated()) GTEST_SKIP() << "the pseudo-terminal runs start the programs natively";
    ASSERT_EQ(mkfifo((dir_.path() + "/fifo").c_str(), 0600), 0);
    dir_.file("small", "abc");
    dir_.file("same", content());
    // The list the check reads: the FIFO's digest, taken from a file of
    // the same bytes, and a small file's.
    const run_result listed = plain({hashrun_sum_program(), "sha256", "same", "small"});
    ASSERT_EQ(listed.status, 0);
    std::string list = listed.out;
    list.replace(list.find("  same\n"), 7, "  fifo\n");
    dir_.file("list", list + "0000000000000000000000000000000000000000000000000000000000000000"
                             "  missing\n");
  }
  run_result plain(const std::vector<std::string>& argv, run_options options = {}) const {
    options.working_dir = dir_.path();
    options.env.emplace("HASHRUN_MODULE_PATH", shipped_module_dir());
    return run_program(argv, options);
  }
  // `argv` with the FIFO fed: the run without --progress.
  run_result fed(const std::vector<std::string>& argv, run_options options = {}) const {
    fifo_feeder feeder(dir_.path() + "/fifo");
    return plain(argv, options);
  }
  // Standard output's file, outside the folder an audit walks.
  std::string out_file() const { return out_dir_.path() + "/stdout"; }
  scratch_dir dir_, out_dir_;
};

struct command_row {
  const char* name;
  std::vector<std::string> args;  // after the program, before which --progress goes
  bool check;
};

const command_row commands[] = {
    // The message first, so that only the end takes the last line off.
    {"sum", {"sha256", "missing", "fifo", "small"}, false},
    {"check", {"sha256", "list"}, true},
    {"audit", {"--audit", "sha256", "list"}, true},
};

std::vector<std::string> command(const command_row& row, const std::string& progress) {
  std::vector<std::string> argv{row.check ? hashrun_check_program() : hashrun_sum_program()};
  if (!progress.empty()) argv.push_back(progress);
  argv.insert(argv.end(), row.args.begin(), row.args.end());
  return argv;
}

// On a terminal: standard output and the exit status as without it; every
// part drawn of the line's form and within the width, at most four a
// second, the messages each after the line was taken off, and the line
// taken off at the end.
TEST_F(progress, line_on_a_terminal) {
  for (const command_row& row : commands) {
    SCOPED_TRACE(row.name);
    const run_result without = fed(command(row, ""));
    std::optional<terminal_run> r;
    {
      fifo_feeder feeder(dir_.path() + "/fifo");
      r = run_on_terminal(command(row, "--progress"), dir_.path(), out_file());
    }
    if (!r) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(r->out, without.out);
    EXPECT_EQ(r->status, without.status);
    const std::vector<std::string> p = parts(r->terminal);
    std::size_t drawings = 0;
    std::string messages;
    bool saw_fifo = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (blank(p[i])) continue;
      if (std::regex_match(p[i], drawn)) {
        ++drawings;
        EXPECT_LT(p[i].size(), 100u) << p[i];
        // The FIFO's size is unknown: never a total of bytes, nor a
        // percentage, while it is read.
        if (p[i].find("fifo ") != std::string::npos) {
          saw_fifo = true;
          EXPECT_EQ(p[i].find('%'), std::string::npos) << p[i];
          EXPECT_NE(p[i].find("/?"), std::string::npos) << p[i];
        }
        continue;
      }
      // A message: after the line was taken off (a blank part, or nothing
      // drawn before), whole.
      EXPECT_TRUE(i == 0 || blank(p[i - 1])) << p[i];
      messages += p[i];
    }
    EXPECT_EQ(messages, without.err);
    EXPECT_GE(drawings, 2u);
    EXPECT_TRUE(saw_fifo);
    EXPECT_LE(static_cast<double>(drawings), r->seconds / 0.25 + 2) << r->seconds;
    // Taken off at the end: blanks over the last line drawn, the cursor
    // back at the start.
    std::size_t last_drawn = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (!p[i].empty() && std::regex_match(p[i], drawn)) last_drawn = i;
    ASSERT_LT(last_drawn + 1, p.size());
    EXPECT_TRUE(blank(p[last_drawn + 1]) && p[last_drawn + 1].size() >= p[last_drawn].size())
        << "[" << p[last_drawn + 1] << "]";
  }
}

// Standard output on the same terminal: each output line is written after
// the progress line was taken off, so that what is left once the drawn
// parts are taken out is the output and the messages as without it.
TEST_F(progress, output_on_the_same_terminal) {
  const command_row& row = commands[1];
  run_options together;
  together.stderr_to_stdout = true;
  const run_result without = fed(command(row, ""), together);
  std::optional<terminal_run> r;
  {
    fifo_feeder feeder(dir_.path() + "/fifo");
    r = run_on_terminal(command(row, "--progress=always"), dir_.path(), out_file(), true);
  }
  if (!r) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(r->status, without.status);
  std::string left;
  for (const std::string& part : parts(r->terminal))
    if (!blank(part) && !std::regex_match(part, drawn)) left += part;
  EXPECT_EQ(left, without.out);
}

// A narrow terminal: the line is cut short of its last column.
TEST_F(progress, line_fits_a_narrow_terminal) {
  std::optional<terminal_run> r;
  {
    fifo_feeder feeder(dir_.path() + "/fifo");
    r = run_on_terminal(command(commands[0], "--progress=always"), dir_.path(), out_file(),
                        false, 30);
  }
  if (!r) GTEST_SKIP() << "no pseudo-terminal here";
  std::size_t drawings = 0;
  for (const std::string& part : parts(r->terminal))
    if (part.starts_with("files ")) {
      ++drawings;
      EXPECT_LE(part.size(), 29u) << part;
    }
  EXPECT_GE(drawings, 1u);
}

// --progress=always to a pipe: a plain line of its own at each interval
// (shortened here), under the program's name; auto and never draw nothing
// there, nor does a run without the option.
TEST_F(progress, log_lines_to_a_pipe) {
  const std::regex logged("hashrun-(sum|check): " + std::string("(files .*)"));
  for (const command_row& row : commands) {
    SCOPED_TRACE(row.name);
    const run_result without = fed(command(row, ""));
    run_options options;
    options.env["HASHRUN_PROGRESS_INTERVAL_MS"] = "200";
    const run_result r = fed(command(row, "--progress=always"), options);
    EXPECT_EQ(r.out, without.out);
    EXPECT_EQ(r.status, without.status);
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    std::string messages;
    std::size_t lines = 0;
    std::size_t at = 0;
    for (std::size_t end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = r.err.substr(at, end - at);
      std::smatch m;
      if (std::regex_match(line, m, logged) && std::regex_match(m[2].str(), drawn))
        ++lines;
      else
        messages += line + "\n";
    }
    EXPECT_EQ(messages, without.err);
    EXPECT_GE(lines, 2u);
    if (&row != &commands[0]) continue;
    for (const char* when : {"--progress", "--progress=auto", "--progress=never"}) {
      SCOPED_TRACE(when);
      const run_result quiet = fed(command(row, when), options);
      EXPECT_EQ(quiet.out, without.out);
      EXPECT_EQ(quiet.err, without.err);
      EXPECT_EQ(quiet.status, without.status);
    }
  }
}

// Standard error closed, or a pipe whose reader is gone: the digests go on,
// standard output and the exit status are those of the run without it (no
// message reaches it: the sum of the FIFO and a file).
TEST_F(progress, standard_error_closed_or_gone) {
  const std::vector<std::string> args{hashrun_sum_program(), "sha256", "fifo", "small"};
  const run_result without = fed(args);
  ASSERT_EQ(without.status, 0);
  std::vector<std::string> with = args;
  with.insert(with.begin() + 1, "--progress=always");
  run_options closed;
  closed.close_stderr = true;
  closed.env["HASHRUN_PROGRESS_INTERVAL_MS"] = "50";
  const run_result r = fed(with, closed);
  EXPECT_EQ(r.out, without.out);
  EXPECT_EQ(r.status, 0);

  // A reader that is gone: each line's write fails with EPIPE, and the
  // SIGPIPE it raises must not end the program.
  const prepared_command command(with, {"HASHRUN_PROGRESS_INTERVAL_MS=50"});
  int err_pipe[2], out_pipe[2];
  ASSERT_EQ(pipe(err_pipe), 0);
  ASSERT_EQ(pipe(out_pipe), 0);
  fifo_feeder feeder(dir_.path() + "/fifo");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {err_pipe[0], err_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(dir_.path().c_str()) != 0) _exit(126);
    command.exec();
  }
  close(err_pipe[0]);
  close(err_pipe[1]);
  close(out_pipe[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(out, without.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "");
}

// WHEN as coreutils' argmatch takes it: whole, or a prefix of one value
// only; anything else a usage error in its words.
TEST_F(progress, when_argument) {
  const std::string valid = "Valid arguments are:\n  - 'auto'\n  - 'always'\n  - 'never'\n";
  struct row {
    const char* when;
    const char* refusal;  // null: taken
  } rows[] = {
      {"bogus", "invalid argument 'bogus' for '--progress'\n"},
      {"", "invalid argument '' for '--progress'\n"},
      {"a", "ambiguous argument 'a' for '--progress'\n"},
      {"alw", nullptr},
      {"n", nullptr},
      {"au", nullptr},
  };
  for (const std::string& program : {hashrun_sum_program(), hashrun_check_program()}) {
    const std::string name = fs::path(program).filename().string();
    const std::vector<std::string> operands =
        program == hashrun_sum_program() ? std::vector<std::string>{"sha256", "small"}
                                         : std::vector<std::string>{"sha256", "small.sha256"};
    dir_.file("small.sha256",
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  small\n");
    const run_result without = plain([&] {
      std::vector<std::string> argv{program};
      argv.insert(argv.end(), operands.begin(), operands.end());
      return argv;
    }());
    for (const row& c : rows) {
      SCOPED_TRACE(name + " --progress=" + c.when);
      std::vector<std::string> argv{program, std::string("--progress=") + c.when};
      argv.insert(argv.end(), operands.begin(), operands.end());
      const run_result r = plain(argv);
      if (c.refusal == nullptr) {
        EXPECT_EQ(r.out, without.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
      } else {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, name + ": " + c.refusal + valid + "Try '" + name +
                             " --help' for more information.\n");
        EXPECT_EQ(r.status, 2);
      }
    }
  }
}

}  // namespace
