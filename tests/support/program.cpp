// Starting programs on POSIX systems: fork, exec, pipes and poll.
#include "program.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test_support {

namespace {

// The emulator's words, from the blank-separated HASHRUN_EMULATOR, or from
// HASHRUN_TEST_EMULATOR in the environment where it is set: a native build's
// programs run that way under qemu-x86_64 as another CPU model.
std::vector<std::string> emulator_words() {
  std::vector<std::string> words;
  const char* run_time = std::getenv("HASHRUN_TEST_EMULATOR");
  // A variable that is set but empty counts as unset, so the build's own setting still holds.
  const std::string_view text =
      run_time != nullptr && *run_time != '\0' ? run_time : HASHRUN_EMULATOR;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    // Two blanks in a row make `end` equal `at`, so no empty word is added: "a  b" gives "a" and
    // "b".
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// What tells one processor's programs from another's in an ELF header
// (System V ABI, "ELF Header"): the class (32 or 64 bits) and byte order in
// e_ident[4..5], and e_machine in bytes 18-19. Empty for a file that is no
// ELF executable or shared object (e_type, bytes 16-17, 2 or 3).
std::string target_machine_key(const std::string& path) {
  unsigned char header[20];
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t n = read(fd, header, sizeof header);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "\x7f" "ELF", 4) != 0)
    return {};
  const bool big_endian = header[5] == 2;
  // The type is decoded in the file's own byte order: bytes 03 00 in a little-endian file give 3,
  // the type position-independent executables carry too. The machine bytes below stay raw, as the
  // key holds the byte order beside them.
  const unsigned type = big_endian ? header[16] << 8 | header[17] : header[17] << 8 | header[16];
  if (type != 2 && type != 3) return {};
  const char* h = reinterpret_cast<const char*>(header);
  return std::string(h + 4, 2) + std::string(h + 18, 2);
}

// Runs in the forked process and never returns. It leaves by _exit, so the parent's exit handlers
// and buffered output are not run a second time; 126 tells of a failed set-up step and 127 of a
// failed exec. The pipe ends are close-on-exec, but dup2 clears that flag on the copies, so the
// program keeps only its standard streams.
[[noreturn]] void child(const std::vector<std::string>& argv, const run_options& options,
                        int in_read, int out_write, int err_write) {
  if (options.close_stdin) {
    close(STDIN_FILENO);
  } else if (options.input_file) {
    int fd = open(options.input_file->c_str(), O_RDONLY);
    if (fd < 0) _exit(126);
    dup2(fd, STDIN_FILENO);
    close(fd);
  } else {
    dup2(in_read, STDIN_FILENO);
  }
  if (options.close_stdout) {
    close(STDOUT_FILENO);
  } else if (options.stdout_reader_gone) {
    // Closing the read end first leaves a pipe without a reader, so the program's writes to
    // standard output raise SIGPIPE or fail with EPIPE.
    int gone[2];
    if (pipe(gone) != 0) _exit(126);
    close(gone[0]);
    dup2(gone[1], STDOUT_FILENO);
    close(gone[1]);
  } else if (options.stdout_file) {
    int fd = open(options.stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, STDOUT_FILENO);
    close(fd);
  } else {
    dup2(out_write, STDOUT_FILENO);
  }
  // Standard error comes after standard output because stderr_to_stdout copies whatever descriptor
  // 1 has become by now.
  if (options.close_stderr)
    close(STDERR_FILENO);
  else if (options.stderr_to_stdout)
    dup2(STDOUT_FILENO, STDERR_FILENO);
  else
    dup2(err_write, STDERR_FILENO);
  // The redirection files are already open, so their relative paths start from the caller's
  // folder, while a relative program path starts from the new one.
  if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : options.env) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // An ignored signal stays ignored across exec, and the writer thread of an earlier run leaves
  // SIGPIPE ignored in this process, so the default has to be restored explicitly.
  signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
  // The environment is already changed, so a PATH given in options.env decides where the program
  // is found.
  execvp(args[0], args.data());
  _exit(127);
}

}  // namespace

bool emulated() { return !emulator_words().empty(); }

std::string native_path(const std::string& build_path) { return build_path; }

// Puts the emulator in front of the first argument that is a program for the target machine, not
// always in front of the whole command: {"setpriv", "--reuid=65534", "/build/hashrun"} keeps
// setpriv native and emulates only what it starts.
std::vector<std::string> target_command(std::vector<std::string> argv) {
  const auto words = emulator_words();
  if (words.empty()) return argv;
  static const std::string target = target_machine_key(hashrun_program());
  for (auto a = argv.begin(); a != argv.end(); ++a) {
    // Programs found on PATH are the host's tools; the build's are named by path.
    if (a->find('/') == std::string::npos || target_machine_key(*a) != target) continue;
    argv.insert(a, words.begin(), words.end());
    // The insertion invalidates the iterator, and one emulator is enough for the command.
    break;
  }
  return argv;
}

run_result run_program(const std::vector<std::string>& command, const run_options& options) {
  const std::vector<std::string> argv = target_command(command);
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) child(argv, options, in[0], out[1], err[1]);
  // The parent must drop the child's ends: while it held a write end of the output pipes, the
  // reads below would never see end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  // Standard input is written from its own thread so that a child that
  // writes a lot before reading cannot dead-lock against us.
  std::thread writer([fd = in[1], &options] {
    signal(SIGPIPE, SIG_IGN);
    // A zero input_piece sends everything at once. With 10 bytes and pieces of 4 the child is sent
    // 4, 4 and 2, with a pause after each so that it can read them apart; empty input only closes
    // the pipe.
    std::size_t piece = options.input_piece ? options.input_piece : options.input.size();
    for (std::size_t at = 0; at < options.input.size(); at += piece) {
      std::size_t n = std::min(piece, options.input.size() - at);
      const char* p = options.input.data() + at;
      while (n > 0) {
        ssize_t w = write(fd, p, n);
        // The child may exit or close its input without reading it all. With SIGPIPE ignored that
        // shows as a failed write, which ends the thread quietly.
        if (w < 0) {
          if (errno == EINTR) continue;
          close(fd);
          return;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
      }
      if (options.input_piece) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(fd);
  });

  run_result result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  // Both pipes are drained together until each reaches end of file, and only then is the child
  // waited for; waiting first could hang on a child blocked by a full pipe.
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream drops out while the other goes on.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // The thread holds a reference to `options`, so it must end before this call returns.
  writer.join();
  // A death by signal is reported as a shell does: SIGABRT, 6, gives 134.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

// The shared AddressSanitizer runtime this process carries, if any. A program
// built with it (the tests and the program come from one build) refuses to
// start unless that runtime is the first library loaded.
std::string sanitizer_runtime() {
  std::string found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole name is kept.
        std::string_view base = name.substr(name.rfind('/') + 1);
        if (base.starts_with("libasan.so") || base.starts_with("libclang_rt.asan")) {
          *static_cast<std::string*>(out) = name;
          // A non-zero return stops the walk at the first match.
          return 1;
        }
        return 0;
      },
      &found);
  return found;
}

std::string shim_library() {
  std::string runtime = sanitizer_runtime();
  // The runtime goes first in the colon-separated list because it must be loaded ahead of the
  // shim.
  return runtime.empty() ? HASHRUN_TEST_SHIM : runtime + ":" + HASHRUN_TEST_SHIM;
}

scratch_dir::scratch_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hashrun-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name only after the call; the
  // folder is open to its owner alone.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

std::string scratch_dir::file(const std::string& name, const std::string& content) const {
  std::string path = path_ + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  std::size_t at = 0;
  // write may take only part of the content, so the loop goes on from where it stopped.
  while (at < content.size()) {
    ssize_t w = write(fd, content.data() + at, content.size() - at);
    if (w <= 0) throw std::runtime_error("cannot write " + path);
    at += static_cast<std::size_t>(w);
  }
  close(fd);
  return path;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string list(path);
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t colon = list.find(':', start);
    // For the last entry `colon` is npos and substr stops at the end of the list. Empty entries
    // are skipped, not taken as the current folder.
    std::string folder = list.substr(start, colon - start);
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return false;
}

// Gives the words to put before a command so that it runs without root's rights. An empty list
// means the process is not root and needs no prefix; nullopt means that it is root but cannot drop
// its rights, with the reason in `why`.
std::optional<std::vector<std::string>> restricted_user(const std::string& folder,
                                                        std::string& why) {
  if (geteuid() != 0) return std::vector<std::string>{};
  if (!on_path("setpriv")) {
    why = "running as root and setpriv is not installed";
    return std::nullopt;
  }
  std::vector<std::string> prefix = {"setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups"};
  // A folder made by mkdtemp has mode 0700, which would keep uid 65534 from reaching the files in
  // it.
  if (chmod(folder.c_str(), 0755) != 0) {
    why = "cannot open " + folder + " to uid 65534";
    return std::nullopt;
  }
  auto probe_args = prefix;
  probe_args.insert(probe_args.end(), {"/bin/true"});
  // setpriv may be installed and still be refused the change of user, so the prefix is tried on a
  // harmless program first.
  if (run_program(probe_args).status != 0) {
    why = "setpriv cannot run a program as uid 65534 here";
    return std::nullopt;
  }
  return prefix;
}

}  // namespace test_support
