/*
 * Holds what both programs need around their engines: errors that end the process with status 2,
 * the version and help texts, the job count, and the setup and last flush of standard output. The
 * error messages here start with program_name, so it is set before any of these runs. start_output
 * comes before the first output, finish_output after the last.
 */
#include "companion.hpp"

#include "about.hpp"
#include "line_forms.hpp"
#include "native.hpp"
#include "open_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace companion {

void usage_error(const char* what) {
  if (what != nullptr) std::fprintf(stderr, "%s: %s\n", program_name, what);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program_name);
  std::exit(2);
}

void option_error(bool missing_argument, int optopt_value, const char* argument) {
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

void print_version() { about::print_version(program_name); }

const char* help_tail() {
  static const std::string tail = std::string("Report bugs to: ") + about::bug_report +
                                  "\nhashrun home page: <" + about::home_page + ">\n";
  return tail.c_str();
}

long parse_jobs(const char* text) {
  char* end = nullptr;
  // strtol shows an overflow only through errno and never clears it, so an old value would refuse
  // a good number.
  errno = 0;
  long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < 0 || n > 4096) {
    std::fprintf(stderr, "%s: invalid number of jobs: %s\n", program_name,
                 line_forms::quote_name(text).c_str());
    usage_error(nullptr);
  }
  return n;
}

long usable_cpus() { return native::usable_cpus(); }

long jobs_to_run(long asked) {
  // A worker keeps one descriptor here, its stream socket, and takes two
  // while it is started; a list, --files0-from's names and a file this
  // process opens itself need a few more, and so does the C library or a
  // sanitizer's runtime, which takes a pipe of its own now and then.
  constexpr std::size_t kept = 6, starting = 1;
  const long wanted = asked > 0 ? asked : usable_cpus();
  // Seven descriptors are set aside before workers are counted: for 8 jobs it asks for 15, and an
  // answer of 10 gives 3 jobs.
  const std::size_t free = openable_files(static_cast<std::size_t>(wanted) + kept + starting);
  const long fit =
      free > kept + starting ? static_cast<long>(free - kept - starting) : 1;
  if (fit >= wanted) return wanted;
  if (asked > 0)
    diagnostic("%ld jobs need more open files than the limit allows; running %ld\n", asked, fit);
  return fit;
}

void start_output() {
  native::use_locale_ctype();
  // Static because stdout goes on using the buffer until the process ends, past this function's
  // return.
  static char output_buffer[64 * 1024];
  std::setvbuf(stdout, output_buffer, native::is_terminal(1) ? _IOLBF : _IOFBF,
               sizeof output_buffer);
}

bool finish_output() {
  // fflush can succeed after an earlier write was lost, so the stream's error mark is tested too;
  // errno may then be 0, and EIO stands in.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", program_name,
                 system_text(static_cast<APIRET>(errno != 0 ? errno : EIO)).c_str());
    return false;
  }
  return true;
}

}  // namespace companion
