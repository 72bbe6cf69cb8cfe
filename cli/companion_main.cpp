/*
 * Turns one command line into one run and its exit status. The options are mostly just recorded,
 * then unfit combinations are refused, then the methods are settled and their modules bound, and
 * after that a list comparison, an audit, a check or a listing starts. The engines work with the
 * bound modules, the settings and the progress meter prepared here, so these must outlive them,
 * and the modules are freed after the engines are gone. Status 2 covers refused command lines and
 * modules that cannot be bound, 1 a run in which something failed.
 */
#include "companion_main.hpp"

#include "audit_engine.hpp"
#include "check_engine.hpp"
#include "companion.hpp"
#include "list_reader.hpp"
#include "memory_exhausted.hpp"
#include "module_search.hpp"
#include "native.hpp"
#include "progress.hpp"
#include "sum_engine.hpp"
#include "update_engine.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using companion::usage_error;

// The text is a printf format with three %s, filled in order by the program name, the methods with
// an SFV form and the closing lines. A percent sign meant for the reader would have to be doubled,
// and a new %s needs its argument at the same place in the list.
void print_sum_help() {
  std::printf(
      "Usage: %s [OPTION]... [METHOD] [FILE]...\n"
      "Print or check the digests of the FILEs, computed by the method module that\n"
      "hashrun loads for METHOD.\n"
      "With no FILE, or when FILE is -, read standard input.\n"
      "\n"
      "  -b, --binary         write '*' before each name (no other effect)\n"
      "  -c, --check          read digests from the FILEs and check them\n"
      "      --tag            create a BSD-style list\n"
      "      --sfv            create a Simple File Verification list (name HEX)\n"
      "                         of the methods with that form: %s\n"
      "  -t, --text           write ' ' before each name (the default)\n"
      "  -z, --zero           end each output line with NUL, not newline,\n"
      "                         and do not escape file names\n"
      "  -r, --recursive      list the regular files of each FILE that is a folder\n"
      "      --files0-from=F  read the FILEs from F, each ended by a NUL;\n"
      "                         F - is standard input\n"
      "  -j, --jobs=N         digest N files at a time (default, and 0: the CPUs it\n"
      "                         may use)\n"
      "\n"
      "What -r leaves out:\n"
      "      --exclude=PATTERN  the entries whose name matches PATTERN, or with a\n"
      "                         '/' in PATTERN, whose path from the FILE does\n"
      "      --exclude-from=F  the entries matching any pattern of F, one a line\n"
      "  -x, --one-file-system  what lies on another file system than the FILE\n"
      "      --no-dereference  symbolic links, not followed to their files\n"
      "\n"
      "      --base64         write the digests in base64 (RFC 4648), not hexadecimal\n"
      "      --no-names       write the digests alone, one a line\n"
      "      --raw            write the digest's bytes alone; one FILE only\n"
      "      --expect=DIGEST  compare the digest of the one FILE with DIGEST\n"
      "                         (hexadecimal or base64); print FILE: OK or FAILED\n"
      "\n"
      "Keeping a list current:\n"
      "      --update=LIST    write LIST as this run would print it, reading only\n"
      "                         the files whose status changed since the last\n"
      "                         update; the others' digests come from the stat\n"
      "                         cache LIST.hashrun-cache\n"
      "  -v, --verbose        with --update, name each file added, changed or\n"
      "                         removed on standard error\n"
      "\n"
      "  -a, --algorithm=METHOD  the method, in place of the METHOD operand; with -c,\n"
      "                         auto: each BSD line's tag names its method\n"
      "      --list-methods   list the methods whose modules are found, and exit\n"
      "\n"
      "METHOD may be a list, such as sha256,md5: each FILE is read once for all.\n"
      "  Without --tag, each method needs an --output:\n"
      "      --output=METHOD:FILE  write METHOD's lines to FILE (- is standard output)\n"
      "\n"
      "The following options are useful only when verifying checksums:\n"
      "      --file=NAME      check only the entries of NAME (repeatable)\n"
      "      --ignore-missing  don't fail or report status for missing files\n"
      "      --quiet          don't print OK for each successfully verified file\n"
      "      --status         don't output anything, status code shows success\n"
      "      --strict         exit non-zero for improperly formatted checksum lines\n"
      "  -w, --warn           warn about improperly formatted checksum lines\n"
      "\n"
      "      --progress[=WHEN]  show the files and bytes done, the rate and the time\n"
      "                         left on standard error; WHEN is auto (the default:\n"
      "                         when it is a terminal), always or never\n"
      "\n"
      "      --help           display this help and exit\n"
      "      --version        output version information and exit\n"
      "\n"
      "The lines are those of the coreutils tools (md5sum, sha256sum, b2sum ...):\n"
      "lower-case digits, two blanks, the name; a name holding a backslash, line\n"
      "feed or carriage return is escaped behind a leading backslash.\n"
      "With -c, METHOD may be left out when the first FILE is an existing file and\n"
      "no method of the table: then it is -a auto.\n"
      "Exit status: 0 if every FILE was listed (with -c: read and matched), 1 if\n"
      "not, 2 for a usage error or a method module that cannot be loaded.\n"
      "\n%s",
      companion::program_name, line_forms::sfv_methods().c_str(), companion::help_tail());
}


// Two %s here, the program name and the closing lines. The options described are the rows of
// option_table marked as checking, so a row whose mark changes needs its lines here added or
// removed.
void print_check_help() {
  std::printf(
      "Usage: %s [OPTION]... [METHOD] [LIST]...\n"
      "Check the files named in each LIST against their digests, computed by the\n"
      "method module that hashrun loads for METHOD.\n"
      "With no LIST, or when LIST is -, read standard input.\n"
      "\n"
      "  -a, --algorithm=METHOD  the method, in place of the METHOD operand;\n"
      "                       auto: each BSD line's tag names its method;\n"
      "                       a list, such as sha256,md5: the BSD lines of those\n"
      "                       methods, each with its own\n"
      "      --file=NAME    check only the entries of NAME (repeatable); a NAME no\n"
      "                       entry has is reported NOT LISTED and fails the check\n"
      "      --list-methods  list the methods whose modules are found, and exit\n"
      "  -j, --jobs=N       check N files at a time (default, and 0: the CPUs it\n"
      "                       may run on)\n"
      "      --ignore-missing  don't fail or report status for missing files\n"
      "      --quiet        don't print OK for each successfully verified file\n"
      "      --status       don't output anything, status code shows success\n"
      "      --strict       exit non-zero for improperly formatted checksum lines\n"
      "  -w, --warn         warn about improperly formatted checksum lines\n"
      "\n"
      "      --audit[=DIR]  then walk DIR (default .) as hashrun-sum -r does, and\n"
      "                       report files gone (MISSING), not listed (NEW), or\n"
      "                       gone and found under a new name (MOVED)\n"
      "      --compare      METHOD OLD NEW: the lines --audit would give against\n"
      "                       OLD for the tree NEW was made from, from the two\n"
      "                       lists alone (no file is read)\n"
      "\n"
      "      --progress[=WHEN]  show the files and bytes done, the rate and the\n"
      "                       time left on standard error; WHEN is auto (the\n"
      "                       default: when it is a terminal), always or never\n"
      "\n"
      "      --help         display this help and exit\n"
      "      --version      output version information and exit\n"
      "\n"
      "List lines: hashrun's 'DIGEST NAME', the GNU 'digest  name' and\n"
      "'digest *name' (a leading backslash marks an escaped name), and the BSD\n"
      "'TAG (name) = digest' where TAG is METHOD's, and for the CRC methods the\n"
      "SFV 'name DIGEST'. A listed name - is standard input. The GNU and BSD lines\n"
      "may carry the digest in base64, as cksum --base64 writes it.\n"
      "METHOD left out, when the first LIST is an existing file and no method of\n"
      "the table, is -a auto: a tag may be coreutils', OpenSSL's, xxhsum's or\n"
      "rhash's; untagged lines are then improperly formatted.\n"
      "Exit status: 0 if every listed file was read and matched (and with --audit\n"
      "nothing is missing, new or moved), 1 if not,\n"
      "2 for a usage error or a method module that cannot be loaded.\n"
      "\n%s",
      companion::program_name, companion::help_tail());
}


// The options that narrow -r's walk.
// The values of the long options without a letter, past every char.
enum {
  // companion_main takes a row's value below 256 for a short option's letter, so these begin at
  // 256. They count up by one from there and have to stay clear of opt_output, which sits apart at
  // 512.
  opt_tag = 256, opt_sfv, opt_files0_from, opt_ignore_missing, opt_quiet, opt_status, opt_strict,
  opt_help, opt_version,
  opt_exclude, opt_exclude_from, opt_no_dereference,
  opt_audit, opt_compare,
  opt_base64, opt_no_names, opt_raw, opt_expect,
  opt_list_methods, opt_file,
  opt_update,
  opt_progress,
};

// Several methods from one read.
enum { opt_output = 512 };

// The options of both programs, once: hashrun-check takes those marked as
// checking options, the ones hashrun-sum's --check takes.
struct option_row {
  // Without the leading dashes, as getopt_long wants it. An unambiguous beginning of a name is
  // accepted too, so a new row can make an abbreviation that used to work ambiguous.
  const char* name;
  int argument;  // no_argument, required_argument or optional_argument
  int value;     // the short option's letter, or one of the values above
  // False leaves the row out of hashrun-check, where getopt_long then fails on the option.
  // Abbreviations differ as well: --ver means --version in hashrun-check, but is ambiguous in
  // hashrun-sum, which also has --verbose.
  bool checking;
};
// A row needs its case in companion_main's switch; without one the option ends in the default
// branch as an option error. No row with a letter has an optional argument, and the code that
// builds the short options relies on that.
constexpr option_row option_table[] = {
    {"binary", no_argument, 'b', false},
    {"check", no_argument, 'c', false},
    {"tag", no_argument, opt_tag, false},
    {"sfv", no_argument, opt_sfv, false},
    {"text", no_argument, 't', false},
    {"zero", no_argument, 'z', false},
    {"recursive", no_argument, 'r', false},
    {"files0-from", required_argument, opt_files0_from, false},
    {"jobs", required_argument, 'j', true},
    {"ignore-missing", no_argument, opt_ignore_missing, true},
    {"quiet", no_argument, opt_quiet, true},
    {"status", no_argument, opt_status, true},
    {"strict", no_argument, opt_strict, true},
    {"warn", no_argument, 'w', true},
    // The method options.
    {"algorithm", required_argument, 'a', true},
    {"list-methods", no_argument, opt_list_methods, true},
    {"file", required_argument, opt_file, true},
    {"help", no_argument, opt_help, true},
    {"version", no_argument, opt_version, true},
    // What -r leaves out.
    {"exclude", required_argument, opt_exclude, false},
    {"exclude-from", required_argument, opt_exclude_from, false},
    {"one-file-system", no_argument, 'x', false},
    {"no-dereference", no_argument, opt_no_dereference, false},

    // Auditing a tree against its lists.
    {"audit", optional_argument, opt_audit, true},
    {"compare", no_argument, opt_compare, true},

    // The digest's other spellings, and the check of one file.
    {"base64", no_argument, opt_base64, false},
    {"no-names", no_argument, opt_no_names, false},
    {"raw", no_argument, opt_raw, false},
    {"expect", required_argument, opt_expect, false},

    // Several methods from one read: where each method's lines go.
    {"output", required_argument, opt_output, false},
    // Keeping a list current through its stat cache.
    {"update", required_argument, opt_update, false},
    {"verbose", no_argument, 'v', false},
    // The progress line.
    {"progress", optional_argument, opt_progress, true},
};

// --progress's WHEN, whole or by a prefix of one value only, as coreutils'
// argmatch takes an enumerated option's argument, and refused in its words.
progress_when parse_progress(const char* text) {
  // The order shows in the valid arguments printed with a refusal; the matching does not depend on
  // it.
  static const std::pair<const char*, progress_when> values[] = {
      {"auto", progress_when::automatic},
      {"always", progress_when::always},
      {"never", progress_when::never}};
  const std::string_view given = text;
  const std::pair<const char*, progress_when>* found = nullptr;
  bool ambiguous = false;
  // An exact name returns at once, but after a prefix match the loop goes on to look for a second
  // one: 'a' finds auto and then always, so it is ambiguous, while 'al' finds always alone.
  for (const auto& value : values) {
    const std::string_view name = value.first;
    if (name == given) return value.second;
    // An empty argument, as in --progress=, is the beginning of every name and would be called
    // ambiguous; leaving it out here makes it invalid instead.
    if (!given.empty() && name.substr(0, given.size()) == given) {
      ambiguous = found != nullptr;
      found = &value;
    }
  }
  if (found != nullptr && !ambiguous) return found->second;
  std::fprintf(stderr, "%s: %s argument %s for '--progress'\n", companion::program_name,
               ambiguous ? "ambiguous" : "invalid", line_forms::quote_name_always(given).c_str());
  std::fprintf(stderr, "Valid arguments are:\n");
  for (const auto& value : values) std::fprintf(stderr, "  - '%s'\n", value.first);
  // usage_error does not return, so no value is needed after it.
  companion::usage_error(nullptr);
}

// --exclude-from's patterns, one a line as du reads them: trailing blanks
// (a carriage return among them) are not part of a pattern, and an empty
// line holds none. A list that cannot be read ends the run, as for du.
void read_patterns(const char* from, std::vector<std::string>& patterns) {
  list_reader lines;
  lines.set_read_past_any_length();
  APIRET code = NO_ERROR;
  // The patterns are read while the options are still being parsed, so a list that cannot be
  // opened ends the run before any combination of options is judged.
  if (!lines.open(from, &code)) {
    companion::diagnostic("%s: %s\n", line_forms::quote_name(from).c_str(),
                          companion::system_text(code).c_str());
    std::exit(2);
  }
  std::string line;
  bool too_long = false;
  // Blanks are cut from the end only, so leading ones stay part of the pattern. The empty test
  // comes first because back() needs a character. strchr also finds its string's closing NUL, so
  // NUL bytes at the end of a line are cut too.
  while (lines.next(line, too_long)) {
    while (!line.empty() && std::strchr(" \t\n\v\f\r", line.back()) != nullptr) line.pop_back();
    // Appended to what is there already: --exclude and --exclude-from may be repeated and mixed,
    // and their patterns gather in one vector in the order given.
    if (!line.empty()) patterns.push_back(line);
  }
  lines.close();
  // next() returning false means the end of the list or a failed read, so the two are told apart
  // here. Going on with the patterns read so far would list files that the unread ones leave out.
  if (lines.read_error() != NO_ERROR) {
    companion::diagnostic("%s: read error: %s\n", line_forms::quote_name(from).c_str(),
                          companion::system_text(lines.read_error()).c_str());
    std::exit(2);
  }
}

// --list-methods: each method of the table whose module the search finds,
// in the table's order, as "NAME MODULE BYTES TAG[,TAG]... FOLDER"; the
// others are named on standard error. True when all were found.
bool list_methods() {
  // Cleared by the first module that is not found, while the loop goes on, so that one run names
  // every missing module as well as those present.
  bool all = true;
  for (const line_forms::table_method& m : line_forms::table_methods()) {
    const std::string module(m.module);
    std::string path;
    const APIRET rc = find_module_file(module, &path);
    if (rc != NO_ERROR) {
      // EACCES means that the search met a module but would not take it, which calls for another
      // remedy than a module that is not there; hence the two wordings. Both take the method and
      // then the module, so the arguments can be shared.
      companion::diagnostic(rc == EACCES ? "%s: module %s refused by the trust rule\n"
                                         : "%s: module %s not found\n",
                            std::string(m.method).c_str(), module.c_str());
      all = false;
      continue;
    }
    // Joined with commas and no blank, so that the tags stay one field of the blank-separated
    // line: two tags A and B give A,B.
    std::string tags;
    for (std::string_view tag : m.tags) {
      if (!tags.empty()) tags += ',';
      tags += tag;
    }
    // The folder is what stands before the last separator, of either kind: lib/hashrun/XMD5.DLL
    // gives lib/hashrun. A path without a separator is a file of the current folder, written as a
    // dot.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::printf("%s %s %u %s %s\n", std::string(m.method).c_str(), module.c_str(),
                m.digest_bytes, tags.c_str(), folder.c_str());
  }
  return all;
}

// A method the user names that is no method of the table and that no
// module of the search answers: a typo or a list's name, not a
// third-party method.
bool unknown_method(const std::string& method) {
  // A method of the table counts as known even when its module is missing: that is left to
  // bind_method, which companion_main calls later.
  if (line_forms::is_table_method(method)) return false;
  char module_name[module_name_size];
  build_module_name(module_name, method.c_str());
  std::string path;
  const APIRET rc = find_module_file(module_name, &path);
  // A module refused with EACCES does exist, so its method is not called unknown here and goes on
  // to the binding. Any other error of the search makes the name unknown.
  return rc != NO_ERROR && rc != EACCES;
}

// OpenSSL's MD5-SHA1 (the two digests side by side, for TLS 1.0) is no
// method of hashrun.
void refuse_md5_sha1(const std::string& method) {
  // The whole name is compared, without regard to case, so a method that merely begins or ends
  // like it passes.
  if (line_forms::ascii_iequal(method, "md5-sha1")) {
    companion::diagnostic("MD5-SHA1 (OpenSSL's MD5 and SHA-1 side by side) is not supported\n");
    std::exit(2);
  }
}

// The methods of a comma-separated list, in its order. Each module keeps one
// context per process, so a module is given once: two names of one module
// (the name is cut to its first seven characters) would share its context.
std::vector<std::string> method_list(const std::string& list) {
  std::vector<std::string> methods;
  // The bound is <= so that a comma at the end yields a last, empty method for the check below to
  // refuse. For sha256,md5 the first comma is at 6, the next name starts at 7, the end at 10
  // closes it, and at becomes 11, which ends the loop.
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    methods.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  // A single name has no other to clash with and is returned as it is, even when empty;
  // companion_main then passes it to unknown_method. The checks below are for real lists.
  if (methods.size() == 1) return methods;
  for (std::size_t i = 0; i < methods.size(); ++i) {
    // Comes from two commas in a row or from a comma at either end of the list.
    if (methods[i].empty())
      usage_error(("an empty method in the list " + line_forms::quote_name_always(list)).c_str());
    if (line_forms::ascii_iequal(methods[i], "auto"))
      usage_error("auto cannot be one of several methods");
    char module_name[module_name_size];
    build_module_name(module_name, methods[i].c_str());
    // Looking back at the earlier names alone compares each pair once, and the message can name
    // the pair in the order typed.
    for (std::size_t k = 0; k < i; ++k) {
      char earlier[module_name_size];
      build_module_name(earlier, methods[k].c_str());
      // Module names are compared, not method names, since the module is what must not be shared.
      // When the methods are also equal but for case, the message says that one was given twice;
      // otherwise it names both and their module.
      if (std::strcmp(module_name, earlier) == 0)
        usage_error((line_forms::ascii_iequal(methods[i], methods[k])
                         ? "the method " + line_forms::quote_name_always(methods[i]) +
                               " is given twice"
                         : "the methods " + line_forms::quote_name_always(methods[k]) + " and " +
                               line_forms::quote_name_always(methods[i]) + " share the module " +
                               module_name)
                        .c_str());
    }
  }
  return methods;
}

// --output's METHOD:FILE, as each method's FILE in the order of `methods`;
// empty when none was given. With --output, every method has one, and no
// two share a FILE ("-" is standard output).
std::vector<std::string> outputs_of_methods(const std::vector<std::string>& methods,
                                            const std::vector<std::string>& outputs) {
  // Without any --output the result is empty rather than a vector of empty names; companion_main
  // uses that to tell whether the option was given.
  if (outputs.empty()) return {};
  std::vector<std::string> files(methods.size());
  std::vector<bool> given(methods.size(), false);
  for (const std::string& output : outputs) {
    // The first colon divides, so FILE may hold colons itself: md5:a:b sends md5's lines to a:b.
    // An empty METHOD or an empty FILE is refused.
    const std::size_t colon = output.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == output.size())
      usage_error(("--output: " + line_forms::quote_name_always(output) + " is not METHOD:FILE")
                      .c_str());
    const std::string method = output.substr(0, colon), file = output.substr(colon + 1);
    // The search gives the method's place in the list, and the file is stored at that place. This
    // keeps files parallel to methods whatever the order of the --output options.
    std::size_t i = 0;
    while (i < methods.size() && !line_forms::ascii_iequal(methods[i], method)) ++i;
    if (i == methods.size())
      usage_error(("--output: " + line_forms::quote_name_always(method) +
                   " is not one of the methods given")
                      .c_str());
    if (given[i])
      usage_error(("--output: two files for " + line_forms::quote_name_always(method)).c_str());
    // Two streams open on one file would write over each other's lines, and a second "-" would mix
    // two lists on standard output. The names are compared as they were typed.
    for (std::size_t k = 0; k < methods.size(); ++k)
      if (given[k] && files[k] == file)
        usage_error(("--output: two methods' lines to " + line_forms::quote_name_always(file))
                        .c_str());
    given[i] = true;
    files[i] = file;
  }
  // Runs after the whole of outputs has been read, since a method's file may come in any of them.
  for (std::size_t i = 0; i < methods.size(); ++i)
    if (!given[i])
      usage_error(("--output: no file for " + line_forms::quote_name_always(methods[i]) +
                   "; with --output, each method needs one")
                      .c_str());
  return files;
}

}  // namespace

// Returns the exit status for most outcomes, but usage_error, option_error and the helpers that
// refuse an argument leave through exit(2). Those happen before an engine exists or an --output
// file is opened, so nothing is left half done by them.
int companion_main(companion_program program, int argc, char** argv) {
  const bool check_program = program == companion_program::check;
  companion::program_name = check_program ? "hashrun-check" : "hashrun-sum";
  end_when_memory_exhausted(companion::program_name);
  // The program also serves as its own digest worker. Such a call is recognised before standard
  // output is set up and before the options are parsed, so a worker's arguments never reach
  // getopt_long. program_name is already set for its messages.
  if (std::string method; is_worker_call(argc, argv, method)) return digest_worker_main(method);
  companion::start_output();

  // getopt_long's tables for this program, from the one table. The option
  // messages are written here (opterr = 0), under the program's own name
  // rather than the path it was started by.
  std::vector<option> long_options;
  // The leading colon makes getopt_long return ':' for a missing argument and '?' for an unknown
  // option, which the switch below needs to word the two apart.
  std::string short_options = ":";
  for (const option_row& row : option_table) {
    if (check_program && !row.checking) continue;
    long_options.push_back({row.name, row.argument, nullptr, row.value});
    // Values from 256 on have no letter. For hashrun-check the rows left give the string :j:wa: in
    // the table's order, where the colon after a letter says that it takes an argument.
    if (row.value < 256) {
      short_options += static_cast<char>(row.value);
      if (row.argument == required_argument) short_options += ':';
    }
  }
  // getopt_long finds the end of the table by this row of zeros, having no count to go by. No row
  // may be added after it.
  long_options.push_back({nullptr, 0, nullptr, 0});

  check_settings check;
  sum_settings sum;
  long jobs = 0;
  // hashrun-check starts out checking and has no option to turn it off; hashrun-sum gets there
  // through -c. The tests below ask for checking, not for the program, and so serve both.
  bool checking = check_program, tag = false, sfv = false, binary_or_text = false, text = false;
  bool zero = false;
  // This and the other pointers set from optarg point into argv's strings, which last as long as
  // the process. getopt_long may reorder argv's pointers, but the strings stay where they are.
  const char* files0_from = nullptr;
  // The first option given that narrows the walk, for the refusals.
  const char* narrowing = nullptr;
  bool audit = false, compare = false;
  std::string audit_folder;
  const char* expect = nullptr;
  const char* algorithm = nullptr;
  bool list_methods_asked = false;
  std::vector<std::string> selected_files;
  std::vector<std::string> outputs;  // --output's METHOD:FILE
  const char* update_list = nullptr;
  bool verbose = false;
  // The default when --progress is not given at all. Given without WHEN it means automatic, which
  // is why the help calls auto the default.
  progress_when progress = progress_when::never;
  int c;
  opterr = 0;
  // getopt_long moves the operands behind the options, so after the loop they stand from optind to
  // argc. Most cases just record what was asked, and combinations are judged later, so that the
  // order of the options matters only where a case resets another's flag.
  while ((c = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr)) != -1) {
    switch (c) {
      // Two flags, because the refusals need to know whether either option was given, and the
      // list's form needs to know which came last: after -t -b, binary_or_text is true and text is
      // false.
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
      case opt_exclude:
        sum.excluded.emplace_back(optarg);
        if (narrowing == nullptr) narrowing = "--exclude";
        break;
      case opt_exclude_from:
        // Adds to the same vector as --exclude, so the walk does not see which of the two a
        // pattern came from.
        read_patterns(optarg, sum.excluded);
        if (narrowing == nullptr) narrowing = "--exclude-from";
        break;
      case 'x':
        sum.one_file_system = true;
        if (narrowing == nullptr) narrowing = "--one-file-system";
        break;
      case opt_no_dereference:
        sum.no_dereference = true;
        if (narrowing == nullptr) narrowing = "--no-dereference";
        break;
      // --warn, --quiet and --status choose how much is said: the last of
      // them counts, as in the coreutils tools.
      case 'w': check.warn = true, check.quiet = check.status_only = false; break;
      case opt_quiet: check.quiet = true, check.warn = check.status_only = false; break;
      case opt_status: check.status_only = true, check.warn = check.quiet = false; break;
      case opt_ignore_missing: check.ignore_missing = true; break;
      case opt_strict: check.strict = true; break;
      // An optional argument is taken only when joined by an equals sign: --audit=src audits src,
      // while in --audit src the word src stays an operand and the folder is the current one.
      // --audit= gives an empty folder, refused below.
      case opt_audit: audit = true, audit_folder = optarg != nullptr ? optarg : "."; break;
      case opt_compare: compare = true; break;
      case opt_base64: sum.base64 = true; break;
      case opt_no_names: sum.no_names = true; break;
      case opt_raw: sum.raw = true; break;
      case opt_expect: expect = optarg; break;
      case 'a': algorithm = optarg; break;
      case opt_list_methods: list_methods_asked = true; break;
      case opt_file: selected_files.emplace_back(optarg); break;
      case opt_output: outputs.emplace_back(optarg); break;
      case opt_update: update_list = optarg; break;
      case 'v': verbose = true; break;
      // As with --audit, WHEN has to be joined: --progress always would leave the word always as
      // an operand.
      case opt_progress:
        progress = optarg != nullptr ? parse_progress(optarg) : progress_when::automatic;
        break;
      case opt_help:
        // Acts as soon as it is met, so mistakes later on the command line go unreported while
        // earlier ones have already ended the run. The flush makes a failed write show in the exit
        // status.
        check_program ? print_check_help() : print_sum_help();
        return std::fflush(stdout) == 0 ? 0 : 1;
      case opt_version: companion::print_version(); return std::fflush(stdout) == 0 ? 0 : 1;
      // option_error never returns, so this case does not run on into the next. optopt holds the
      // letter at fault, and the word before optind is the one shown for a long option.
      case ':': companion::option_error(true, optopt, argv[optind - 1]);
      default: companion::option_error(false, optopt, argv[optind - 1]);
    }
  }
  // The coreutils tools' refusals, in their order and words.
  if (tag && binary_or_text && text) usage_error("--tag does not support --text mode");
  {
    // The forms of the output, of which only --base64 goes with another
    // (with --tag or --no-names); coreutils has no words for these.
    const std::pair<const char*, bool> forms[] = {
        {"tag", tag},           {"sfv", sfv},        {"base64", sum.base64},
        {"no-names", sum.no_names}, {"raw", sum.raw}, {"expect", expect != nullptr}};
    // k starts after i, so each pair is met once and in the table's order. The two permitted pairs
    // are therefore written in that order too, and moving a row of forms means checking them
    // again.
    for (std::size_t i = 0; i < std::size(forms); ++i)
      for (std::size_t k = i + 1; k < std::size(forms); ++k) {
        // Copied to string_view so that == compares the letters; on the plain pointers it would
        // compare addresses.
        const std::string_view a = forms[i].first, b = forms[k].first;
        if (!forms[i].second || !forms[k].second || (a == "tag" && b == "base64") ||
            (a == "base64" && b == "no-names"))
          continue;
        usage_error(("the --" + std::string(a) + " and --" + std::string(b) +
                     " options are exclusive")
                        .c_str());
      }
  }
  // hashrun-check does not have --zero, --tag, --sfv, --binary or --text in its table, so these
  // refusals are met through hashrun-sum -c.
  if (zero && checking) usage_error("the --zero option is not supported when verifying checksums");
  if (tag && checking) usage_error("the --tag option is meaningless when verifying checksums");
  if (sfv && checking) usage_error("the --sfv option is meaningless when verifying checksums");
  if (binary_or_text && checking)
    usage_error("the --binary and --text options are meaningless when verifying checksums");
  // The reverse case: hashrun-check is always checking, so this and the similar tests that follow
  // can fire only for hashrun-sum without -c. Of --warn, --quiet and --status at most one flag is
  // set here, the last one given.
  if (check.ignore_missing && !checking)
    usage_error("the --ignore-missing option is meaningful only when verifying checksums");
  if (check.status_only && !checking)
    usage_error("the --status option is meaningful only when verifying checksums");
  if (check.warn && !checking)
    usage_error("the --warn option is meaningful only when verifying checksums");
  if (check.quiet && !checking)
    usage_error("the --quiet option is meaningful only when verifying checksums");
  if (check.strict && !checking)
    usage_error("the --strict option is meaningful only when verifying checksums");
  if (audit && !checking)
    usage_error("the --audit option is meaningful only when verifying checksums");
  if (audit && audit_folder.empty()) usage_error("the --audit option's folder cannot be empty");
  if (compare && !checking)
    usage_error("the --compare option is meaningful only when verifying checksums");
  if (compare && audit) usage_error("the --audit and --compare options are exclusive");
  if (checking && sum.recursive)
    usage_error("the --recursive option is meaningless when verifying checksums");
  if (narrowing != nullptr && checking)
    usage_error(
        (std::string("the ") + narrowing + " option is meaningless when verifying checksums")
            .c_str());
  // The excluded patterns and the other narrowing settings act on a walk, and without -r there is
  // none. narrowing holds the first such option given, so the message names that one even when
  // several were.
  if (narrowing != nullptr && !sum.recursive)
    usage_error((std::string("the ") + narrowing + " option is meaningful only with --recursive")
                    .c_str());
  for (const auto& [name, on] : {std::pair<const char*, bool>{"base64", sum.base64},
                                 {"no-names", sum.no_names},
                                 {"raw", sum.raw},
                                 {"expect", expect != nullptr}})
    if (on && checking)
      usage_error(("the --" + std::string(name) + " option is meaningless when verifying checksums")
                      .c_str());
  // The digest's bytes, or an outcome, stand for one file.
  if ((sum.raw || expect != nullptr) && (zero || binary_or_text))
    usage_error(zero ? "the --zero option is meaningless with --raw or --expect"
                     : "the --binary and --text options are meaningless with --raw or --expect");
  if ((sum.raw || expect != nullptr) &&
      (sum.recursive || files0_from != nullptr || argc - optind > 2))
    usage_error(sum.raw ? "the --raw option is not supported with multiple files"
                        : "the --expect option is not supported with multiple files");

  if (!selected_files.empty() && !checking)
    usage_error("the --file option is meaningful only when verifying checksums");
  if (update_list != nullptr) {
    if (checking) usage_error("the --update option is meaningless when verifying checksums");
    // Tested here because the list's name is used only much later, when the update engine is made.
    if (*update_list == '\0') usage_error("the --update option's list cannot be empty");
    if (sum.raw || expect != nullptr)
      usage_error(sum.raw ? "the --update and --raw options are exclusive"
                          : "the --update and --expect options are exclusive");
    // Support for the stat cache is settled when the program is built. Asked after the refusals
    // above, so that an unfit combination gets the same message in any build.
    if (!list_cache::built())
      usage_error("--update is not available: this hashrun-sum was built without SQLite");
  }
  if (verbose && update_list == nullptr)
    usage_error("the --verbose option is meaningful only with --update");
  // Placed after the option refusals but before METHOD is required, so that it works without
  // operands. Missing modules are named on standard error and leave the status at 0; a failed
  // write of the listing makes it 1.
  if (list_methods_asked) {
    (void)list_methods();
    return companion::finish_output() ? 0 : 1;
  }

  // The method: -a's, else the first operand, unless (when checking) that
  // is an existing file and no method of the table, as a list is; then, as
  // with -a auto, each line's tag names its method.
  std::string method;
  // Once true, no method is fixed for the run: methods and bounds stay empty, and the code below
  // has to test for that before using bound.
  bool by_tag = false;
  if (algorithm != nullptr) {
    // auto is taken for the keyword in any case of letters, before it could be looked up as a
    // method.
    by_tag = line_forms::ascii_iequal(algorithm, "auto");
    if (by_tag && !checking)
      usage_error("--algorithm=auto is meaningful only when verifying checksums");
    if (!by_tag) method = algorithm;
  } else if (checking && optind < argc && !line_forms::is_table_method(argv[optind]) &&
             file_exists(argv[optind])) {
    // optind is not moved, so the operand just examined stays the first list. With a list named
    // SUMS, hashrun-check SUMS checks it by its tags, while hashrun-check md5 takes md5 as the
    // method even when a file of that name exists.
    by_tag = true;
  } else {
    // Reached without -a and, when checking, when the first operand is missing, is a method of the
    // table or is not an existing file. Moving optind past METHOD leaves just the files for the
    // vector made below.
    if (optind >= argc) usage_error("missing METHOD");
    method = argv[optind++];
  }
  // A comma-separated list of methods: each file read once for all.
  std::vector<std::string> methods;
  if (!by_tag) methods = method_list(method);
  for (const std::string& m : methods) {
    // Comes before unknown_method, so that this name gets its own explanation and not the general
    // message.
    refuse_md5_sha1(m);
    if (unknown_method(m)) {
      companion::diagnostic("unknown method %s; the methods are listed by --list-methods\n",
                            line_forms::quote_name_always(m).c_str());
      return 2;
    }
  }
  // The branches for one method use method. With several it is just the first of them, and those
  // branches have to go by methods instead.
  if (!methods.empty()) method = methods.front();
  if (!outputs.empty() && checking)
    usage_error("the --output option is meaningless when verifying checksums");
  // Each method's FILE of --output, in the order of the methods.
  const std::vector<std::string> output_names = outputs_of_methods(methods, outputs);
  if (expect != nullptr && !outputs.empty())
    usage_error("the --expect and --output options are exclusive");
  if (update_list != nullptr && !outputs.empty())
    usage_error("the --update and --output options are exclusive");
  // Each of these options deals with one digest per file or one list, which several methods would
  // not give. They are tested one by one so that the message names the option at fault.
  if (methods.size() > 1) {
    if (expect != nullptr) usage_error("the --expect option takes one method");
    if (audit || compare)
      usage_error(audit ? "the --audit option takes one method"
                        : "the --compare option takes one method");
    if (update_list != nullptr) usage_error("the --update option takes one method");
    // Plain lines do not say which method made them, so two methods' lines mixed on one output
    // could not be checked again.
    if (!checking && !tag && output_names.empty())
      usage_error(
          "several methods need --tag, whose lines name their method, or an --output for each");
  }
  // Other methods' lists have no SFV form that hashrun-check, or rhash,
  // would read back.
  for (const std::string& m : methods)
    if (sfv && !line_forms::form_of(m).sfv)
      usage_error(("the --sfv option is meaningful only for the methods with an SFV form: " +
                   line_forms::sfv_methods())
                      .c_str());
  // METHOD, if it was an operand, is already behind optind, so what is left is the files, or the
  // lists when checking.
  std::vector<std::string> files(argv + optind, argv + argc);
  if (files0_from != nullptr && !files.empty()) {
    std::fprintf(stderr, "%s: extra operand %s\n", companion::program_name,
                 line_forms::quote_name_always(files.front()).c_str());
    std::fprintf(stderr, "file operands cannot be combined with --files0-from\n");
    usage_error(nullptr);
  }
  // The lone - stands for standard input. With --files0-from the vector stays empty, because the
  // names then come from that list.
  if (files.empty() && files0_from == nullptr) files.emplace_back("-");
  // Both work with one bound method, and under -a auto none is bound.
  if (by_tag && (audit || compare))
    usage_error(audit ? "the --audit option needs a METHOD, not -a auto"
                      : "the --compare option needs a METHOD, not -a auto");
  // Tested after the default above, so that no operand at all counts as one file, -, and gets the
  // message asking for OLD and NEW.
  if (compare && files.size() != 2)
    usage_error(files.size() < 2 ? "--compare needs the lists OLD and NEW"
                                 : "--compare takes two lists, OLD and NEW");

  // Every module is bound before any line, and before any --output file is
  // emptied: a module that cannot be loaded leaves no half list.
  std::vector<companion::bound_method> bounds;
  for (const std::string& m : methods) {
    // emplace_back adds an empty entry that bind_method fills in place, which keeps bounds in the
    // order of methods. References to earlier entries do not survive this growth, so none is kept
    // across turns.
    if (!companion::bind_method(m.c_str(), bounds.emplace_back())) return 2;
  }
  // A copy that holds the same module as bounds[0]. The module is freed once, through bounds, at
  // the end; freeing it through this copy as well would be once too often. Under -a auto it is an
  // empty value.
  const companion::bound_method bound = bounds.empty() ? companion::bound_method{} : bounds[0];
  if (expect != nullptr) {
    // Hexadecimal of either case, or base64: the lengths tell them apart,
    // and where they are the same (crc32) base64's '=' padding does.
    const std::string_view text = expect;
    // A digest of 16 bytes is 32 hexadecimal digits or 24 base64 characters. A digest of 4 bytes
    // is 8 characters in both, with two of them padding in base64.
    const std::size_t hex = bound.digest_chars, base64 = line_forms::base64_chars(hex);
    // Takes an unsigned char because isxdigit is undefined for negative values, which a plain char
    // above 127 can have.
    auto is_hex = [](unsigned char c) { return std::isxdigit(c) != 0; };
    // Hexadecimal is tried first, and text with '=' in it fails that test and goes on to base64.
    // An odd number of digits is no whole number of bytes, so such a method has no base64 form,
    // and the message then leaves it out.
    if (text.size() == hex && std::all_of(text.begin(), text.end(), is_hex))
      sum.expect = text;
    else if (hex % 2 != 0 || !line_forms::base64_to_hex(text, hex / 2, sum.expect))
      usage_error(("--expect: a " + std::string(method) + " digest is " + std::to_string(hex) +
                   " hexadecimal digits" +
                   (hex % 2 == 0 ? " or " + std::to_string(base64) + " base64 characters" : ""))
                      .c_str());
  }
  // Until here 0 meant that the number was left open. From now on it is the count of jobs the
  // engines are given.
  jobs = companion::jobs_to_run(jobs);
  // The branches below only ever clear it, so a later success cannot hide an earlier failure.
  bool all_good = true;
  // --compare reads no file: nothing to show.
  const std::unique_ptr<progress_meter> meter =
      compare ? nullptr : progress_meter::make(progress);
  if (checking && compare) {
    // The lists are passed as OLD and then NEW, in the order of the operands; exchanging them
    // would turn new files into missing ones.
    if (!compare_lists(check, method.c_str(), bound, files[0], files[1])) all_good = false;
  } else if (checking && audit) {
    audit_engine engine(check, method.c_str(), bound, jobs, audit_folder);
    // The engine gets a plain pointer and does not own the meter. The meter is declared outside
    // this branch, so the engine is gone before the meter is finished and destroyed.
    engine.show_progress(meter.get());
    if (!engine.audit(files)) all_good = false;
  } else if (checking) {
    // Three ways to choose the method: by each line's tag, from several bound methods, or the one
    // method given. The last two take modules bound above, while the first is given none.
    std::unique_ptr<check_engine> engine =
        by_tag              ? std::make_unique<check_engine>(check, jobs)
        : methods.size() > 1 ? std::make_unique<check_engine>(check, methods, bounds, jobs)
                             : std::make_unique<check_engine>(check, method.c_str(), bound, jobs);
    // Set before the first list is read, so that the choice holds for each of them.
    engine->select_files(selected_files);
    engine->show_progress(meter.get());
    // A list that fails does not stop the ones after it; its failure is kept in all_good.
    for (const auto& list : files)
      if (!engine->check_list(list)) all_good = false;
  } else {
    // --tag and --sfv settle the form, so -b changes nothing beside --tag. Without them the star
    // is written only when -b came after any -t; no option and -t give the same plain form.
    sum.form = sfv ? line_forms::form::sfv
               : tag ? line_forms::form::tag
               : binary_or_text && !text ? line_forms::form::gnu_binary
                                          : line_forms::form::gnu;
    // The one end serves for lines in any form, NUL under --zero and a line feed otherwise.
    sum.end = zero ? '\0' : '\n';
    // The --output files are written plainly, as '>' writes them: a run
    // that fails leaves in each the lines it wrote.
    for (const std::string& name : output_names) {
      // Standard output is shared, not opened here, so the closing loop below has to leave it for
      // finish_output.
      if (name == "-") {
        sum.outputs.push_back(stdout);
        continue;
      }
      APIRET code = NO_ERROR;
      // The files are opened before the engine is made, so a name that cannot be created ends the
      // run before any file is digested. Files opened earlier in this loop have by then been
      // created.
      std::FILE* file = native::create_output_file(name, &code);
      if (file == nullptr) {
        companion::diagnostic("%s: %s\n", line_forms::quote_name(name).c_str(),
                              companion::system_text(code).c_str());
        return 2;
      }
      // Added in the order of output_names, "-" included, so that one index stands for the same
      // method in methods, output_names and sum.outputs.
      sum.outputs.push_back(file);
    }
    std::unique_ptr<update_engine> update;
    if (update_list != nullptr) {
      update = std::make_unique<update_engine>(update_list, method, verbose);
      // start is handed the settings, so it has to run before the engine is built from them. When
      // it fails, no file has been digested and the run ends with 1.
      if (!update->start(sum)) return 1;
    }
    // Declared after update and meter, so it is destroyed before either of them.
    sum_engine engine(sum, methods, bounds, jobs);
    engine.show_progress(meter.get());
    if (files0_from == nullptr) {
      for (const auto& file : files) engine.add(file);
    } else {
      // Names are read as the listing goes, so that memory stays the same
      // for any number of them.
      const std::string from = files0_from;
      // Differs from the operands in where the names come from; each good name goes to the same
      // engine.add.
      list_reader names;
      names.set_separator('\0');
      // A name too long for any file is reported and the next one read,
      // however long it is: the names after it are still listed.
      names.set_read_past_any_length();
      APIRET code = NO_ERROR;
      if (!names.open(from, &code)) {
        // Always quoted here, as wc quotes it.
        companion::diagnostic("cannot open %s for reading: %s\n",
                              line_forms::quote_name_always(from).c_str(),
                              companion::system_text(code).c_str());
        // An unreadable list of names is a failure of the run, not a usage error: the engine still
        // finishes, and the status is 1.
        all_good = false;
      } else {
        std::string name;
        bool too_long = false;
        // number counts the names from 1, the refused ones included, so a message points to the
        // name's place in the list. If the second of three names is empty, it is reported as 2 and
        // the next one is still number 3.
        for (std::size_t number = 1; names.next(name, too_long); ++number) {
          if (too_long) {
            engine.add_message(line_forms::quote_name(from) + ":" + std::to_string(number) +
                                   ": " + companion::system_text(native::name_too_long),
                               true);
          } else if (name.empty()) {
            // Two NULs in a row in the list give such a name. It is reported and skipped, and the
            // names after it are still read.
            engine.add_message(line_forms::quote_name(from) + ":" + std::to_string(number) +
                                   ": invalid zero-length file name",
                               true);
          } else if (from == "-" && name == "-") {
            // Standard input is already being read for the names and cannot be a file to digest as
            // well. In a list read from a file, the name - is passed on.
            engine.add_message(
                "when reading file names from stdin, no file name of '-' allowed", true);
          } else {
            engine.add(name);
          }
        }
        names.close();
        // The names read before the failure have been added and are still listed; the message
        // records that the list was cut short.
        if (names.read_error() != NO_ERROR) {
          // wc's and du's words for it.
          engine.add_message(line_forms::quote_name(from) + ": read error: " +
                                 companion::system_text(names.read_error()),
                             true);
        }
      }
    }
    // Runs even when the list of names could not be opened. It has to come before the closing
    // below, since the engine writes to those streams.
    if (!engine.finish()) all_good = false;
    // The --output files this run opened (an update's list is the update's).
    for (std::size_t i = 0; i < output_names.size(); ++i) {
      // Closing stdout here would leave finish_output nothing to flush or test.
      if (sum.outputs[i] == stdout) continue;
      // Cleared so that a value left by something else is not reported. If the failure was an
      // earlier write and fclose succeeds, errno may still be 0, and EIO is reported.
      errno = 0;
      // Asked before fclose, after which the stream may no longer be touched.
      const bool failed = std::ferror(sum.outputs[i]) != 0;
      // fclose stands first in the condition, so the stream is closed even when an earlier write
      // is known to have failed. It writes what is still buffered and can itself be the first to
      // fail, for example on a full disk.
      if (std::fclose(sum.outputs[i]) != 0 || failed) {
        companion::diagnostic("%s: write error: %s\n",
                              line_forms::quote_name(output_names[i]).c_str(),
                              companion::system_text(errno != 0 ? errno : EIO).c_str());
        all_good = false;
      }
    }
    // Comes after engine.finish, when the digests of this run are complete.
    if (update != nullptr && !update->finish()) all_good = false;
  }
  // meter is null under --compare, which makes none.
  if (meter != nullptr) meter->finish();
  // The engines that used the modules were local to the branches above and are gone by now. Under
  // -a auto bounds is empty and nothing is freed here.
  for (const companion::bound_method& b : bounds) (void)DosFreeModule(b.module);
  // The last step, since anything printed after it would go unchecked. Lost output gives 1 even
  // when each digest matched, so that a caller does not take a shortened list for a complete one.
  if (!companion::finish_output()) return 1;
  return all_good ? 0 : 1;
}
