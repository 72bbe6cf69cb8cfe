// Runs a program as a user would, feeding its standard input and capturing
// its standard output, standard error and exit status.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct run_options {
  std::string input;                     // written to a pipe on standard input
  std::size_t input_piece = 0;           // write the input in pieces of this size, pausing
  std::optional<std::string> input_file; // or: standard input opened from this file
  bool close_stdin = false;              // or: start with standard input closed
  bool close_stdout = false;             // start with standard output closed
  std::optional<std::string> stdout_file; // standard output opened (write) on this file
  bool stdout_reader_gone = false;       // standard output a pipe nobody reads any more
  bool close_stderr = false;             // start with standard error closed
  bool stderr_to_stdout = false;         // or: standard error on standard output's pipe (2>&1)
  bool ignore_sigpipe = false;           // start with SIGPIPE ignored (else its default)
  std::string working_dir;               // empty: the test's own
  std::map<std::string, std::optional<std::string>> env;  // set, or unset when nullopt
};

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + the signal that ended it
};

// Runs argv[0] with the rest as its arguments. In a build for another
// processor, the first argument that names a program of that build (hashrun
// itself, a copy of it, or hashrun behind a wrapper such as setpriv) is
// started through the build's emulator, as target_command() says.
run_result run_program(const std::vector<std::string>& argv, const run_options& options = {});

// argv with the build's emulator (CMAKE_CROSSCOMPILING_EMULATOR, qemu-user)
// put in front of its first argument that is a program of this build, or
// argv unchanged when the build runs natively.
std::vector<std::string> target_command(std::vector<std::string> argv);

// Whether the programs of this build run through an emulator.
bool emulated();

// A path of the build (a host path) as the tests' system names it: the
// same path on Linux; under wine, whose drive Z: is the host's root, "Z:"
// before it.
std::string native_path(const std::string& build_path);

// A UTF-8 path as std::filesystem takes it on every system.
inline std::u8string as_utf8(const std::string& path) {
  return std::u8string(path.begin(), path.end());
}

// Path of the program and of the folders the build provides.
std::string hashrun_program();
std::string hashrun_check_program();
std::string hashrun_sum_program();
std::string shipped_module_dir();
std::string test_module_dir();
std::string test_data_dir();
#ifdef _WIN32
// The system's text for a Windows error number, as the programs write it:
// UTF-8, ending in the CR LF the system's texts end in.
std::string system_text(unsigned long code);
#endif
// What LD_PRELOAD must hold to put the read-failing shim in front of the
// program: the shim, behind the sanitizer runtime when the build carries one.
std::string shim_library();

// A fresh folder under the system's temporary folder, removed by the caller
// through scratch_dir's destructor.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Bytes from a fixed-seed generator, the same on every run.
std::string pseudo_random_bytes(std::size_t n, unsigned seed);

// The first blank-separated word of a peer tool's output line.
std::string first_word(const std::string& line);

// Whether a program can be found on PATH.
bool on_path(const std::string& program);

// The command prefix that runs a program as a user who may not read a file
// of another owner's with mode 0600: none for an unprivileged user itself;
// for root, who reads anything, setpriv as the user nobody, with `folder`
// opened to it. nullopt, with `why` set, when there is no such user here.
// POSIX only.
std::optional<std::vector<std::string>> restricted_user(const std::string& folder,
                                                        std::string& why);

}  // namespace test_support
