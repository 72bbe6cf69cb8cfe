// What hashrun-check and hashrun-sum share around their engines: the
// coreutils forms of their messages, --version and the end of --help, the
// job count, binding the method module, and standard output.
#pragma once

#include "method_module.hpp"
#include "os2.hpp"

#include <string>

namespace companion {

// The program's name in its messages; set once by main.
extern const char* program_name;

// mingw-w64's C++ stdio is its own, of C99 formats, not msvcrt's.
#ifdef __MINGW_PRINTF_FORMAT
#define HASHRUN_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define HASHRUN_PRINTF_FORMAT printf
#endif

// "program: " and the text on standard error. Standard output is flushed
// first, so that a terminal showing both streams shows them in order.
void diagnostic(const char* format, ...) __attribute__((format(HASHRUN_PRINTF_FORMAT, 1, 2)));

// The system's text for `code`, without its line end, as hashrun reports it.
std::string system_text(APIRET code);

// `what` (when not null) and coreutils' "Try '... --help'" line; exit 2.
[[noreturn]] void usage_error(const char* what);

// getopt_long's failure (the options are parsed with opterr = 0, so that
// the message carries the program's name, not the path it was started
// by), in coreutils' words: `argument` is argv[optind - 1]; exit 2.
[[noreturn]] void option_error(bool missing_argument, int optopt_value, const char* argument);

// --version: the version line, copyright and licence.
void print_version();
// The end of --help: where to report bugs, the home page.
const char* help_tail();

// -j's argument, 1 to 4096; a usage error otherwise.
long parse_jobs(const char* text);
// The CPUs this process may run on, as nproc counts them.
long usable_cpus();
// The jobs to run: `asked` (-j; 0: the CPUs it may run on), no more than
// the worker processes whose descriptors fit in what the process may still
// open, keeping a few for the lists and the files read here; at least one.
// When fewer than -j asked for fit, says so on standard error.
long jobs_to_run(long asked);

// Sets the locale's character type (it decides which bytes of a name are
// printable in a diagnostic) and standard output's buffer: by lines on a
// terminal, as stdio does for the coreutils tools, in large blocks elsewhere.
void start_output();
// Flushes standard output; false, after the write error's message, if it
// or any earlier write failed.
bool finish_output();

// The module bound and the length of its digest text, which the module
// does not state: the text it writes for the empty message tells.
struct bound_method {
  HMODULE module = nullptr;
  method_entries entries{};
  std::size_t digest_chars = 0;
};
// False after hashrun's report of the failure.
bool bind_method(const char* method, bound_method& bound);

}  // namespace companion
