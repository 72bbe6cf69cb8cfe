// hashrun-check: reads lists of digests and checks each listed file against
// its digest, computed by the method module that hashrun would load for the
// same method name, on several processes at once.
//
//   hashrun-check [OPTION]... METHOD [LIST]...
//
// The options are all this file holds: the checking is check_engine's,
// which hashrun-sum --check runs as well.
#include "check_engine.hpp"
#include "companion.hpp"
#include "memory_exhausted.hpp"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

namespace {

void print_help() {
  std::printf(
      "Usage: %s [OPTION]... METHOD [LIST]...\n"
      "Check the files named in each LIST against their digests, computed by the\n"
      "method module that hashrun loads for METHOD.\n"
      "With no LIST, or when LIST is -, read standard input.\n"
      "\n"
      "  -j, --jobs=N       check N files at a time (default: the CPUs it may run on)\n"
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
      "'TAG (name) = digest' where TAG is METHOD's, and for the CRC methods the\n"
      "SFV 'name DIGEST'. A listed name - is standard input.\n"
      "Exit status: 0 if every listed file was read and matched, 1 if not,\n"
      "2 for a usage error or a method module that cannot be loaded.\n"
      "\n%s",
      companion::program_name, companion::help_tail());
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
  companion::program_name = "hashrun-check";
  end_when_memory_exhausted(companion::program_name);
#ifdef _WIN32
  if (is_worker_call(argc, argv)) return digest_worker_main(argv);
#endif
  companion::start_output();
  check_settings s;
  long jobs = 0;
  int c;
  // The option messages are written here, under the program's own name
  // rather than the path it was started by.
  opterr = 0;
  while ((c = getopt_long(argc, argv, ":j:w", long_options, nullptr)) != -1) {
    switch (c) {
      case 'j': jobs = companion::parse_jobs(optarg); break;
      // --warn, --quiet and --status choose how much is said: the last of
      // them counts, as in the coreutils tools.
      case 'w': s.warn = true, s.quiet = false, s.status_only = false; break;
      case opt_quiet: s.quiet = true, s.warn = false, s.status_only = false; break;
      case opt_status: s.status_only = true, s.warn = false, s.quiet = false; break;
      case opt_ignore_missing: s.ignore_missing = true; break;
      case opt_strict: s.strict = true; break;
      case opt_help: print_help(); return std::fflush(stdout) == 0 ? 0 : 1;
      case opt_version: companion::print_version(); return std::fflush(stdout) == 0 ? 0 : 1;
      case ':': companion::option_error(true, optopt, argv[optind - 1]);
      default: companion::option_error(false, optopt, argv[optind - 1]);
    }
  }
  if (optind >= argc) companion::usage_error("missing METHOD");
  const char* method = argv[optind++];
  std::vector<std::string> lists(argv + optind, argv + argc);
  if (lists.empty()) lists.emplace_back("-");
  if (jobs == 0) jobs = companion::usable_cpus();

  companion::bound_method bound;
  if (!companion::bind_method(method, bound)) return 2;
  bool all_good = true;
  {
    check_engine engine(s, method, bound, jobs);
    for (const auto& list : lists)
      if (!engine.check_list(list)) all_good = false;
  }
  (void)DosFreeModule(bound.module);
  if (!companion::finish_output()) return 1;
  return all_good ? 0 : 1;
}
