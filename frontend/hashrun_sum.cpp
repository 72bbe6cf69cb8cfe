// hashrun-sum: prints the digest of each FILE in a list line, computed by
// the method module that hashrun loads for the same method name, several
// files at a time; with -c, checks lists as hashrun-check does.
//
//   hashrun-sum [OPTION]... METHOD [FILE]...
//
// The options are all this file holds: making lists is sum_engine's,
// checking them check_engine's (hashrun-check's own).
#include "check_engine.hpp"
#include "companion.hpp"
#include "list_reader.hpp"
#include "sum_engine.hpp"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

namespace {

using companion::usage_error;

// The format takes two strings, the program name and the closing text, in that order; main sets
// the name before it parses options.
void print_help() {
  std::printf(
      "Usage: %s [OPTION]... METHOD [FILE]...\n"
      "Print or check the digests of the FILEs, computed by the method module that\n"
      "hashrun loads for METHOD.\n"
      "With no FILE, or when FILE is -, read standard input.\n"
      "\n"
      "  -b, --binary         write '*' before each name (no other effect)\n"
      "  -c, --check          read digests from the FILEs and check them\n"
      "      --tag            create a BSD-style list\n"
      "      --sfv            create a Simple File Verification list (name HEX)\n"
      "  -t, --text           write ' ' before each name (the default)\n"
      "  -z, --zero           end each output line with NUL, not newline,\n"
      "                         and do not escape file names\n"
      "  -r, --recursive      list the regular files of each FILE that is a folder\n"
      "      --files0-from=F  read the FILEs from F, each ended by a NUL;\n"
      "                         F - is standard input\n"
      "  -j, --jobs=N         digest N files at a time (default: the CPUs it may use)\n"
      "\n"
      "The following five options are useful only when verifying checksums:\n"
      "      --ignore-missing  don't fail or report status for missing files\n"
      "      --quiet          don't print OK for each successfully verified file\n"
      "      --status         don't output anything, status code shows success\n"
      "      --strict         exit non-zero for improperly formatted checksum lines\n"
      "  -w, --warn           warn about improperly formatted checksum lines\n"
      "\n"
      "      --help           display this help and exit\n"
      "      --version        output version information and exit\n"
      "\n"
      "The lines are those of the coreutils tools (md5sum, sha256sum, b2sum ...):\n"
      "lower-case digits, two blanks, the name; a name holding a backslash, line\n"
      "feed or carriage return is escaped behind a leading backslash.\n"
      "Exit status: 0 if every FILE was listed (with -c: read and matched), 1 if\n"
      "not, 2 for a usage error or a method module that cannot be loaded.\n"
      "\n%s",
      companion::program_name, companion::help_tail());
}

}  // namespace

// Gathers the options into two settings structs and a few locals, refuses combinations that make
// no sense, binds the method once, then runs either a check_engine or a sum_engine over the
// operands. A list or file that fails only clears all_good, so the rest are still handled and the
// run ends with 1; a method that does not bind ends it with 2.
int main(int argc, char** argv) {
  // Long-only options start at 256, above every character code, so none can be taken for a short
  // option's letter in the switch.
  enum {
    opt_tag = 256, opt_sfv, opt_files0_from, opt_ignore_missing, opt_quiet, opt_status,
    opt_strict, opt_help, opt_version
  };
  static const option long_options[] = {
      {"binary", no_argument, nullptr, 'b'},
      {"check", no_argument, nullptr, 'c'},
      {"tag", no_argument, nullptr, opt_tag},
      {"sfv", no_argument, nullptr, opt_sfv},
      {"text", no_argument, nullptr, 't'},
      {"zero", no_argument, nullptr, 'z'},
      {"recursive", no_argument, nullptr, 'r'},
      {"files0-from", required_argument, nullptr, opt_files0_from},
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
  companion::program_name = "hashrun-sum";
#ifdef _WIN32
  // A worker process leaves here, before its arguments could be parsed as this program's options.
  if (is_worker_call(argc, argv)) return digest_worker_main(argv);
#endif
  companion::start_output();
  check_settings check;
  sum_settings sum;
  // 0 stands for "no -j given" and is replaced by the CPU count after parsing.
  long jobs = 0;
  // binary_or_text records that -b or -t was given at all, text whether -t still counts: "-b -t"
  // leaves both true, "-t -b" and "-t --tag" leave only the first true.
  bool checking = false, tag = false, sfv = false, binary_or_text = false, text = false;
  bool zero = false;
  const char* files0_from = nullptr;
  int c;
  opterr = 0;
  // The leading ':' makes getopt_long return ':' for a missing argument and '?' for an unknown
  // option; the '?' lands in the default case.
  while ((c = getopt_long(argc, argv, ":bctzrj:w", long_options, nullptr)) != -1) {
    switch (c) {
      case 'b': binary_or_text = true, text = false; break;
      case 't': binary_or_text = true, text = true; break;
      case 'c': checking = true; break;
      // --tag lists in binary mode, as coreutils' does: a -t before it no
      // longer counts, one after it is refused below.
      case opt_tag: tag = true, text = false; break;
      case opt_sfv: sfv = true; break;
      case 'z': zero = true; break;
      case 'r': sum.recursive = true; break;
      case opt_files0_from: files0_from = optarg; break;
      case 'j': jobs = companion::parse_jobs(optarg); break;
      // --warn, --quiet and --status choose how much is said: the last of
      // them counts, as in the coreutils tools.
      case 'w': check.warn = true, check.quiet = check.status_only = false; break;
      case opt_quiet: check.quiet = true, check.warn = check.status_only = false; break;
      case opt_status: check.status_only = true, check.warn = check.quiet = false; break;
      case opt_ignore_missing: check.ignore_missing = true; break;
      case opt_strict: check.strict = true; break;
      // Help ends the run at once, so later options are not looked at; the flush turns a failed
      // write into status 1.
      case opt_help: print_help(); return std::fflush(stdout) == 0 ? 0 : 1;
      case opt_version: companion::print_version(); return std::fflush(stdout) == 0 ? 0 : 1;
      // There is no break, so this case relies on option_error ending the program.
      case ':': companion::option_error(true, optopt, argv[optind - 1]);
      default: companion::option_error(false, optopt, argv[optind - 1]);
    }
  }
  // The coreutils tools' refusals, in their order and words.
  if (tag && binary_or_text && text) usage_error("--tag does not support --text mode");
  // Without this refusal --sfv would silently win, as it is tested first where the form is chosen
  // below.
  if (tag && sfv) usage_error("the --tag and --sfv options are exclusive");
  if (zero && checking) usage_error("the --zero option is not supported when verifying checksums");
  if (tag && checking) usage_error("the --tag option is meaningless when verifying checksums");
  if (sfv && checking) usage_error("the --sfv option is meaningless when verifying checksums");
  // Tests binary_or_text, not text, so that -b is refused with -c as well as -t.
  if (binary_or_text && checking)
    usage_error("the --binary and --text options are meaningless when verifying checksums");
  if (check.ignore_missing && !checking)
    usage_error("the --ignore-missing option is meaningful only when verifying checksums");
  // Status, warn and quiet clear one another while parsing, so at most one of these three refusals
  // can apply: "--quiet --status" without -c complains of --status.
  if (check.status_only && !checking)
    usage_error("the --status option is meaningful only when verifying checksums");
  if (check.warn && !checking)
    usage_error("the --warn option is meaningful only when verifying checksums");
  if (check.quiet && !checking)
    usage_error("the --quiet option is meaningful only when verifying checksums");
  if (check.strict && !checking)
    usage_error("the --strict option is meaningful only when verifying checksums");
  if (checking && sum.recursive)
    usage_error("the --recursive option is meaningless when verifying checksums");

  if (optind >= argc) usage_error("missing METHOD");
  // Operands start at optind: for "-z md5 a b" it is 2, so the method is "md5" and the files are
  // "a" and "b".
  const char* method = argv[optind++];
  std::vector<std::string> files(argv + optind, argv + argc);
  if (files0_from != nullptr && !files.empty()) {
    // Only the first extra operand is named, however many there are.
    std::fprintf(stderr, "%s: extra operand %s\n", companion::program_name,
                 line_forms::quote_name_always(files.front()).c_str());
    std::fprintf(stderr, "file operands cannot be combined with --files0-from\n");
    usage_error(nullptr);
  }
  // This default must come after the test above, or --files0-from alone would be refused for an
  // operand nobody gave. With --files0-from the vector stays empty.
  if (files.empty() && files0_from == nullptr) files.emplace_back("-");
  if (jobs == 0) jobs = companion::usable_cpus();

  // Bound only once the command line is accepted, and before an engine exists, because POSIX pool
  // workers are forked with the module already loaded.
  companion::bound_method bound;
  if (!companion::bind_method(method, bound)) return 2;
  bool all_good = true;
  // Each engine lives inside its branch, so it is destroyed before DosFreeModule unloads the
  // module whose entry points it was given.
  if (checking) {
    check_engine engine(check, method, bound, jobs);
    for (const auto& list : files)
      if (!engine.check_list(list)) all_good = false;
  } else {
    // The order decides: --sfv, then --tag, then -b if no later -t undid it, else the plain form.
    // So "--tag -b" still gives tag lines, and "-b -t" gives plain ones.
    sum.form = sfv ? line_forms::form::sfv
               : tag ? line_forms::form::tag
               : binary_or_text && !text ? line_forms::form::gnu_binary
                                          : line_forms::form::gnu;
    sum.end = zero ? '\0' : '\n';
    sum_engine engine(sum, method, bound, jobs);
    if (files0_from == nullptr) {
      for (const auto& file : files) engine.add(file);
    } else {
      // Names are read as the listing goes, so that memory stays the same
      // for any number of them.
      const std::string from = files0_from;
      list_reader names;
      // With NUL as the separator, a listed name may itself hold a line feed.
      names.set_separator('\0');
      APIRET code = NO_ERROR;
      if (!names.open(from, &code)) {
        // Always quoted here, as wc quotes it.
        companion::diagnostic("cannot open %s for reading: %s\n",
                              line_forms::quote_name_always(from).c_str(),
                              companion::system_text(code).c_str());
        // This failure is printed directly and not through the engine, so it has to be recorded
        // here; finish() below still runs, with no files added.
        all_good = false;
      } else {
        std::string name;
        bool too_long = false;
        // The number counts every entry from 1, bad ones too, so a message gives the entry's place
        // in the list: for "a", an empty name and "b", the complaint says 2 and "b" is still
        // digested as entry 3.
        for (std::size_t number = 1; names.next(name, too_long); ++number) {
          if (too_long) {
            engine.add_message(line_forms::quote_name(from) + ":" + std::to_string(number) +
                                   ": " + companion::system_text(ENAMETOOLONG),
                               true);
          } else if (name.empty()) {
            engine.add_message(line_forms::quote_name(from) + ":" + std::to_string(number) +
                                   ": invalid zero-length file name",
                               true);
          } else if (from == "-" && name == "-") {
            // Standard input is already supplying the names, so it cannot also be a file to
            // digest; a "-" in a list read from a file is allowed.
            engine.add_message(
                "when reading file names from stdin, no file name of '-' allowed", true);
          } else {
            engine.add(name);
          }
        }
        names.close();
        // The loop's end alone does not tell a finished list from a failed read, so the error is
        // asked for afterwards. Names added before it are still digested.
        if (names.read_error() != NO_ERROR) {
          engine.add_message(line_forms::quote_name(from) + ": " +
                                 companion::system_text(names.read_error()),
                             true);
        }
      }
    }
    // Nothing is taken back from add() or add_message(), so this is where their failures reach
    // all_good; it must follow the last of them, for either source of names.
    if (!engine.finish()) all_good = false;
  }
  (void)DosFreeModule(bound.module);
  // Tested ahead of all_good, so output that could not be completed gives 1 even when every digest
  // succeeded.
  if (!companion::finish_output()) return 1;
  return all_good ? 0 : 1;
}
