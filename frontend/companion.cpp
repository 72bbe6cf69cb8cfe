/*
 * Gathers the steps a command-line front end takes around its digesting: reporting errors,
 * answering --version, choosing a job count, binding a method module and managing standard output.
 * Messages go to standard error with program_name in front. Usage errors end the process with
 * status 2, while bind_method and finish_output return false and leave the decision to the caller.
 * start_output has to run before anything is printed, because setvbuf must precede other
 * operations on the stream, and finish_output belongs after the last output.
 */
#include "companion.hpp"

#include "line_forms.hpp"
#include "message.hpp"
#include "open_files.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#ifndef _WIN32
#include <sched.h>
#include <unistd.h>
#else
#include <io.h>
#include "win32/windows_api.hpp"
#endif

#ifndef HASHRUN_VERSION
#define HASHRUN_VERSION "unknown"
#endif

namespace companion {

const char* program_name = "hashrun";

// Adds no line end, so the caller's format must carry its own, as the one in jobs_to_run does.
void diagnostic(const char* format, ...) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", program_name);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

std::string system_text(APIRET code) {
  char message[message_size];
  // A nonzero result means no text was found, so the number itself is reported, for example "Error
  // 5".
  if (lookup_message(code, message, message_size) != 0) return "Error " + std::to_string(code);
  std::string text(message);
  // Windows' texts end in CR LF, the POSIX ones in LF.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void usage_error(const char* what) {
  if (what != nullptr) std::fprintf(stderr, "%s: %s\n", program_name, what);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program_name);
  std::exit(2);
}

void option_error(bool missing_argument, int optopt_value, const char* argument) {
  // A short option may sit in a cluster such as "-bj", so its message names the single letter; a
  // long one is quoted whole.
  const bool long_form = std::strncmp(argument, "--", 2) == 0;
  if (missing_argument && !long_form)
    std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", program_name, optopt_value);
  else if (missing_argument)
    std::fprintf(stderr, "%s: option '%s' requires an argument\n", program_name, argument);
  else if (optopt_value != 0)
    std::fprintf(stderr, "%s: invalid option -- '%c'\n", program_name, optopt_value);
  else
    std::fprintf(stderr, "%s: unrecognized option '%s'\n", program_name, argument);
  usage_error(nullptr);
}

void print_version() {
  std::printf("%s (hashrun) %s\n"
              "Copyright (C) 2026 The hashrun authors.\n"
              "License Expat: <https://opensource.org/licenses/MIT>.\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n",
              program_name, HASHRUN_VERSION);
}

const char* help_tail() {
  return "Report bugs to: hashrun@lists.hashrun.org\n"
         "hashrun home page: <https://hashrun.org/>\n";
}

long parse_jobs(const char* text) {
  char* end = nullptr;
  // strtol reports overflow through errno and does not clear it on success, so an old value would
  // reject a good number.
  errno = 0;
  long n = std::strtol(text, &end, 10);
  // end == text catches an argument without digits, and *end catches trailing characters, as in
  // "8x".
  if (errno != 0 || end == text || *end != '\0' || n < 1 || n > 4096) {
    std::fprintf(stderr, "%s: invalid number of jobs: %s\n", program_name,
                 line_forms::quote_name(text).c_str());
    usage_error(nullptr);
  }
  return n;
}

long usable_cpus() {
#ifdef _WIN32
  // The processors of its affinity mask (at most 64, one processor group).
  DWORD_PTR own = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &own, &system) && own != 0) {
    long n = 0;
    // Each step clears the lowest set bit, so the loop runs once per processor: 1011 becomes 1010,
    // 1000, then 0, giving 3.
    for (; own != 0; own &= own - 1) ++n;
    return n;
  }
  return 1;
#else
#ifdef __linux__
  // Its affinity mask (taskset, cgroup cpusets), not every CPU online.
  cpu_set_t set;
  // The call can fail where the kernel's mask is larger than cpu_set_t; the count of online CPUs
  // below then serves instead.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? online : 1;
#endif
}

long jobs_to_run(long asked) {
  // A worker keeps one descriptor here, its stream socket, and takes two
  // while it is started; a list, --files0-from's names and a file this
  // process opens itself need a few more.
  constexpr std::size_t kept = 4, starting = 1;
  const long wanted = asked > 0 ? asked : usable_cpus();
  const std::size_t free = openable_files(static_cast<std::size_t>(wanted) + kept + starting);
  // The comparison keeps the unsigned subtraction from wrapping. With 8 jobs wanted, 13 files are
  // asked for; if 10 are available, 5 jobs fit.
  const long fit =
      free > kept + starting ? static_cast<long>(free - kept - starting) : 1;
  if (fit >= wanted) return wanted;
  if (asked > 0)
    diagnostic("%ld jobs need more open files than the limit allows; running %ld\n", asked, fit);
  return fit;
}

void start_output() {
#ifndef _WIN32
  setlocale(LC_CTYPE, "");
  const bool terminal = isatty(STDOUT_FILENO) != 0;
#else
  const bool terminal = _isatty(1) != 0;
#endif
  // Static because stdout goes on using the buffer after this function returns, up to the flush at
  // exit.
  static char output_buffer[64 * 1024];
  std::setvbuf(stdout, output_buffer, terminal ? _IOLBF : _IOFBF, sizeof output_buffer);
}

bool finish_output() {
  // fflush reports only what is still buffered; ferror remembers a write that failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", program_name,
                 system_text(static_cast<APIRET>(errno != 0 ? errno : EIO)).c_str());
    return false;
  }
  return true;
}

bool bind_method(const char* method, bound_method& bound) {
  char module_name[module_name_size];
  char message[message_size];
  build_module_name(module_name, method);
  if (!bind_method_module(module_name, message, &bound.module, &bound.entries)) return false;
  // The binding call was given this buffer too, so it is cleared before the module writes its
  // text.
  std::memset(message, 0, message_size);
  unsigned char nothing[1] = {0};
  bound.entries.init();
  bound.entries.update(nothing, 0);
  bound.entries.result(message);
  // The empty message's text gives the digest's length; a module that
  // leaves no end in it is refused as hashrun refuses it.
  if (!digest_text_ends(message)) {
    report_unended_text(module_name);
    (void)DosFreeModule(bound.module);
    return false;
  }
  // For a four-byte digest written in hexadecimal this is 8.
  bound.digest_chars = std::strlen(message);
  return true;
}

}  // namespace companion
