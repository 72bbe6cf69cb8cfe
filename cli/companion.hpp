// What hashrun-check and hashrun-sum share around their engines: usage
// errors in coreutils' words, --version and the end of --help, the job
// count, and standard output.
#pragma once

#include "diagnostics.hpp"
#include "method_probe.hpp"

#include <string>

namespace companion {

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

// -j's argument, 0 (the CPUs it may run on) to 4096; a usage error
// otherwise.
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

}  // namespace companion
