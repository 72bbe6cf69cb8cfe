// hashrun-module-check [OPTION]... MODULE_FILE [KNOWN_ANSWERS]
//
// Loads one module file, given by its path, and checks it against the module
// contract the way hashrun will use it, printing one line per check, PASS or
// FAIL (or WARN for what hashrun accepts but the author should know), and
// ending with status 0 only when no check failed. Unlike hashrun, which finds
// modules by name in trusted folders only, this program loads exactly the
// file it is told: checking the file its author names is its job.
//
// The module's code (its initialisers, its entries, its finalisers) runs in
// a child process, watched by this one: a module that ends its process,
// crashes or never returns cannot take the report with it. The child sends
// each line as soon as it is decided, and the watcher turns the child's end
// into a FAIL line that names the check, the entry and what happened.
#include "elf_symbols.hpp"
#include "known_answers.hpp"
#include "module_process.hpp"
#include "module_search.hpp"
#include "os2.hpp"
#include "step_choice.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <getopt.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef HASHRUN_VERSION
#define HASHRUN_VERSION "unknown"
#endif

namespace {

const char* program_name = "hashrun-module-check";

// hashrun's read block.
constexpr std::size_t block_size = 4096;

using init_entry = std::int32_t (*)();
using update_entry = std::int32_t (*)(const unsigned char*, std::uint32_t);
using result_entry = std::int32_t (*)(char*);

// Where report lines go: standard output in the watcher, the pipe to the
// watcher in the child. Each line is one write, so none is held back in a
// buffer when the process ends.
int report_fd = STDOUT_FILENO;
int failures = 0;

void write_line(const std::string& line) { write_all(report_fd, line.data(), line.size()); }

void report(bool pass, std::string_view check, const std::string& why = {}) {
  if (pass) {
    write_line("PASS " + std::string(check) + "\n");
  } else {
    ++failures;
    write_line("FAIL " + std::string(check) + ": " + why + "\n");
  }
}

void warn(std::string_view check, const std::string& why) {
  write_line("WARN " + std::string(check) + ": " + why + "\n");
}

// The module name rule: "X", 1 to 7 further characters, ".DLL", no lower
// case letters; hashrun upper-cases the name it builds.
bool follows_name_rule(const std::string& file_name) {
  if (file_name.size() < 6 || file_name.size() > 12 || file_name.front() != 'X') return false;
  if (file_name.compare(file_name.size() - 4, 4, ".DLL") != 0) return false;
  return std::none_of(file_name.begin(), file_name.end(),
                      [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// What one DIGESTRESULT wrote, and what was wrong with it.
struct text_record {
  std::string text;         // up to the first NUL, or the whole buffer
  bool terminated = false;  // a NUL was found
  std::size_t first_written_after_nul = 0;  // offset of a nonzero byte after the NUL, or 0
};

class module_driver {
 public:
  module_driver(init_entry init, update_entry update, result_entry result, module_watch& watch)
      : init_(init), update_(update), result_(result), watch_(watch) {}

  // One message: DIGESTINIT, DIGESTUPDATE with each piece, DIGESTRESULT.
  std::string digest(const std::vector<std::pair<const unsigned char*, std::size_t>>& pieces) {
    init();
    for (auto [bytes, count] : pieces) update(bytes, count);
    return result();
  }
  std::string digest_whole(const unsigned char* bytes, std::size_t count) {
    init();
    // In hashrun's block size, as hashrun passes a file.
    for (std::size_t at = 0; at < count; at += block_size)
      update(bytes + at, std::min(block_size, count - at));
    return result();
  }

  const std::vector<text_record>& texts() const { return texts_; }

 private:
  void init() {
    watch_.enter(module_code::init);
    init_();
    watch_.leave();
  }
  void update(const unsigned char* bytes, std::size_t count) {
    watch_.enter(module_code::update);
    update_(bytes, static_cast<std::uint32_t>(count));
    watch_.leave();
  }
  std::string result() {
    // All zero bytes, as hashrun hands it over: a module may rely on that.
    char* buffer = watch_.text_buffer();
    std::memset(buffer, 0, text_buffer_size);
    watch_.enter(module_code::result);
    result_(buffer);
    watch_.leave();
    char* end = buffer + text_buffer_size;
    text_record record;
    char* nul = std::find(buffer, end, '\0');
    record.terminated = nul != end;
    record.text.assign(buffer, nul);
    if (record.terminated) {
      char* written = std::find_if(nul + 1, end, [](char c) { return c != '\0'; });
      if (written != end) record.first_written_after_nul = static_cast<std::size_t>(written - buffer);
    }
    texts_.push_back(record);
    return record.text;
  }

  init_entry init_;
  update_entry update_;
  result_entry result_;
  module_watch& watch_;
  std::vector<text_record> texts_;
};

// The form of every text the module wrote.
void check_texts(const std::vector<text_record>& texts) {
  std::string digits_fault, length_fault, after_nul_fault;
  std::size_t length = 0;
  for (const text_record& record : texts) {
    if (!record.terminated) {
      length_fault = "a text has no NUL within hashrun's 4096-byte buffer";
      continue;
    }
    const std::string& text = record.text;
    if (digits_fault.empty()) {
      for (char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) continue;
        digits_fault = (c >= 'a' && c <= 'f')
                           ? "the text " + text + " has lower-case digits"
                           : "the text has a character that is no hexadecimal digit: " + text;
        break;
      }
    }
    if (length_fault.empty()) {
      if (text.empty() || text.size() % 2 != 0) {
        length_fault = std::to_string(text.size()) + " digits, not 2N with N of at least 1";
      } else if (length == 0) {
        length = text.size();
      } else if (text.size() != length) {
        length_fault = "one text has " + std::to_string(length) + " digits, another " +
                       std::to_string(text.size());
      }
    }
    if (after_nul_fault.empty() && record.first_written_after_nul != 0) {
      after_nul_fault = "byte " + std::to_string(record.first_written_after_nul) +
                        " of the buffer, " +
                        std::to_string(record.first_written_after_nul - text.size()) +
                        " after the NUL, was written";
    }
  }
  report(digits_fault.empty(), "text: upper-case hexadecimal digits", digits_fault);
  report(length_fault.empty(),
         "text: 2N digits and one NUL, the same N every time" +
             (length_fault.empty() ? " (N = " + std::to_string(length / 2) + ")" : std::string()),
         length_fault);
  report(after_nul_fault.empty(), "text: nothing written after the NUL", after_nul_fault);
}

std::string differ(const std::string& got, const std::string& expected) {
  return "gave " + got + ", expected " + expected;
}

// Each check names itself to the watch before it calls the module, so that
// the watcher can name it when the module ends the process.
void check_behaviour(module_driver& module, module_watch& watch,
                     const std::vector<known_answer>* answers, const char* known_answers_path) {
  // 1000 bytes, none repeating in a short period.
  std::vector<unsigned char> message(1000);
  for (std::size_t i = 0; i < message.size(); ++i)
    message[i] = static_cast<unsigned char>((i * 131 + i / 251 + 7) & 0xFF);
  const unsigned char* m = message.data();
  const std::size_t n = message.size();

  std::string check = "the empty message twice in a row gives one text";
  watch.begin_check(check);
  std::string empty = module.digest({});
  std::string empty_again = module.digest({});
  report(empty == empty_again, check, differ(empty_again, empty));

  check = "1000 bytes byte by byte give the text of 1000 bytes whole";
  watch.begin_check(check);
  std::string whole = module.digest({{m, n}});
  {
    std::vector<std::pair<const unsigned char*, std::size_t>> bytes;
    for (std::size_t i = 0; i < n; ++i) bytes.push_back({m + i, 1});
    std::string got = module.digest(bytes);
    report(got == whole, check, differ(got, whole));
  }
  std::string fault;
  check = "1000 bytes split at every offset give the text of 1000 bytes whole";
  watch.begin_check(check);
  for (std::size_t split = 0; split <= n && fault.empty(); ++split) {
    std::string got = module.digest({{m, split}, {m + split, n - split}});
    if (got != whole) fault = "split at " + std::to_string(split) + ": " + differ(got, whole);
  }
  report(fault.empty(), check, fault);
  {
    check = "zero-length updates change nothing";
    watch.begin_check(check);
    static const unsigned char nothing = 0;
    std::string got = module.digest({{&nothing, 0}, {m, 500}, {m + 500, 0}, {m + 500, 500},
                                     {&nothing, 0}});
    std::string got_empty = module.digest({{&nothing, 0}});
    fault = got != whole ? "with 1000 bytes: " + differ(got, whole)
            : got_empty != empty ? "alone: " + differ(got_empty, empty)
                                 : "";
    report(fault.empty(), check, fault);
  }
  {
    check = "DIGESTINIT starts afresh";
    watch.begin_check(check);
    std::string again = module.digest({});
    std::string whole_again = module.digest({{m, n}});
    fault = again != empty ? "the empty message after others " + differ(again, empty)
            : whole_again != whole ? "1000 bytes again " + differ(whole_again, whole)
                                   : "";
    report(fault.empty(), check, fault);
  }

  if (answers != nullptr) {
    check = std::string("known answers of ") + known_answers_path;
    watch.begin_check(check);
    fault.clear();
    std::size_t passed = 0;
    for (const known_answer& answer : *answers) {
      std::string got = module.digest_whole(answer.message.data(), answer.message.size());
      if (got == answer.digest) {
        ++passed;
      } else if (fault.empty()) {
        fault = "Len = " + std::to_string(answer.bits) + ": " + differ(got, answer.digest);
      }
    }
    check += " (" + std::to_string(passed) + " of " + std::to_string(answers->size()) + ")";
    report(fault.empty(), check, fault);
  }
  check_texts(module.texts());
}

// The checks that run the module's code; in the child process, with
// `report_fd` leading to the watcher. Returns the child's exit status.
int run_module_checks(const std::string& path, const std::string& file_name,
                      const module_file_info* info, const std::vector<known_answer>* answers,
                      const char* known_answers_path, module_watch& watch) {
  // dlopen searches the loader's folders for a name without a slash.
  std::string load_path = path.find('/') == std::string::npos ? "./" + path : path;
  watch.begin_check("loads");
  // A file cut short makes the loader fault while it maps the file, before
  // it could refuse it; hashrun refuses such a file as no module.
  std::string cut;
  if (module_file_segments_fit(path, &cut) == ENOEXEC) {
    report(false, "loads", cut + " (hashrun refuses it: Exec format error)");
    return 1;
  }
  watch.enter(module_code::initialisers);
  void* handle = dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  watch.leave();
  if (handle == nullptr) {
    const char* why = dlerror();
    report(false, "loads", why != nullptr ? why : "the loader gives no reason");
    return 1;
  }
  report(true, "loads");

  constexpr std::array<const char*, 3> entry_names = {"DIGESTINIT", "DIGESTUPDATE",
                                                      "DIGESTRESULT"};
  bool entries_bound = true;
  std::array<PFN, 3> entries{};
  if (info != nullptr) {
    std::vector<std::string> missing, extra;
    for (const char* entry : entry_names) {
      auto found = std::find_if(info->exports.begin(), info->exports.end(),
                                [&](const exported_symbol& s) { return s.name == entry; });
      if (found == info->exports.end()) missing.push_back(entry);
    }
    for (const exported_symbol& symbol : info->exports) {
      if (std::find(entry_names.begin(), entry_names.end(), std::string_view(symbol.name)) ==
          entry_names.end())
        extra.push_back(symbol.name);
    }
    std::string why;
    for (const auto& name : missing) why += (why.empty() ? "missing " : ", missing ") + name;
    for (const auto& name : extra) why += (why.empty() ? "extra " : ", extra ") + name;
    report(why.empty(), "exports DIGESTINIT, DIGESTUPDATE and DIGESTRESULT and nothing else", why);
    for (const char* entry : entry_names) {
      auto found = std::find_if(info->exports.begin(), info->exports.end(),
                                [&](const exported_symbol& s) { return s.name == entry; });
      if (found == info->exports.end()) continue;
      report(found->is_function, std::string(entry) + " is a function",
             "it is a data object; calling it would jump into data");
      if (!found->is_function) entries_bound = false;
    }
    // The loader does not need the recorded name, so hashrun loads a module
    // without one; but the module's build is then not the one the guide
    // gives, and tools that list libraries by name do not see it.
    std::string expected = lower(file_name.substr(0, file_name.rfind('.')));
    std::string check = "recorded name (soname) " + expected;
    if (info->soname.empty())
      warn(check, "none recorded; hashrun loads the module all the same (-Wl,-soname," +
                      expected + " records it)");
    else
      report(info->soname == expected, check, "the recorded name is " + info->soname);
  }
  for (std::size_t i = 0; i < entry_names.size(); ++i) {
    if (DosQueryProcAddr(handle, 0, entry_names[i], &entries[i]) != NO_ERROR) entries_bound = false;
  }
  if (!entries_bound) {
    report(false, "digest checks", "not run: the module lacks an entry function");
  } else {
    module_driver module(reinterpret_cast<init_entry>(entries[0]),
                         reinterpret_cast<update_entry>(entries[1]),
                         reinterpret_cast<result_entry>(entries[2]), watch);
    check_behaviour(module, watch, answers, known_answers_path);
  }
  // hashrun unloads the module before it ends, which runs its finalisers.
  watch.begin_check("unloads");
  watch.enter(module_code::finalisers);
  DosFreeModule(handle);
  watch.leave();
  return failures == 0 ? 0 : 1;
}

// Whether hashrun would load the file where it lies: the trust rule that the
// module search applies to a module file and to each folder on its path.
void check_trust(const std::string& path) {
  std::string why;
  const APIRET rc = module_file_trust(path, &why);
  const std::string check = "hashrun trusts the file where it lies";
  if (rc == NO_ERROR)
    write_line("PASS " + check + "\n");
  else if (rc == EACCES)
    warn(check, why + ", so hashrun refuses to load it from there (Permission denied)");
  else
    warn(check, std::string("hashrun's module search does not take it: ") +
                    std::strerror(static_cast<int>(rc)));
}

// What a file of the given type is, for a refusal; null for a regular file.
const char* non_regular_kind(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a file of no known type";
}

int check_module(const std::string& path, const std::vector<known_answer>* answers,
                 const char* known_answers_path, unsigned time_limit) {
  std::string file_name = path.substr(path.rfind('/') + 1);
  report(follows_name_rule(file_name), "file name " + file_name + " follows the module name rule",
         "hashrun looks only for \"X\", the first 7 characters of the method name and \".DLL\", "
         "in upper case");
  if (const std::string step = chosen_step(file_name); !step.empty())
    write_line("INFO step: " + step + "\n");

  // hashrun loads regular files only. The type is asked without opening
  // the file, which a FIFO would answer by waiting for a writer.
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (const char* kind = non_regular_kind(st.st_mode)) {
      report(false, "loads", path + " is " + kind + ", not a regular file");
      return 1;
    }
    check_trust(path);
  }

  module_file_info info;
  std::string error;
  bool have_info = read_module_file_info(path, info, error);
  if (!have_info) report(false, "module file readable", error);

  module_watch watch;
  if (!watch.ready()) {
    report(false, "loads", std::string("cannot map the text buffer: ") + std::strerror(errno));
    return 1;
  }
  int child_status = watch.run(time_limit, [&](int line_fd) {
    report_fd = line_fd;
    failures = 0;
    return run_module_checks(path, file_name, have_info ? &info : nullptr, answers,
                             known_answers_path, watch);
  });
  // The child's lines are out; a child that did not finish its checks is a
  // FAIL of the check it was in.
  if (std::string end = watch.how_it_ended(); !end.empty()) {
    report(false, watch.check_under_way(), end);
    return 1;
  }
  return failures == 0 && child_status == 0 ? 0 : 1;
}

void usage() {
  std::printf(
      "Usage: %s [OPTION]... MODULE_FILE [KNOWN_ANSWERS]\n"
      "Load the hashrun method module MODULE_FILE and check it against the module\n"
      "contract; print one line per check, PASS, FAIL or WARN.\n"
      "\n"
      "KNOWN_ANSWERS is a file of Len, Msg and MD records in the form of NIST CAVP\n"
      "response files; each message must give its digest.\n"
      "\n"
      "      --time-limit=SECONDS  fail a module whose entry, initialiser or\n"
      "                              finaliser runs longer than SECONDS in one call\n"
      "                              (default %u)\n"
      "      --help                display this help and exit\n"
      "      --version             output version information and exit\n"
      "\n"
      "The module's code runs in a child process: a module that ends it, crashes\n"
      "or hangs fails the check it was in.\n"
      "\n"
      "Exit status:\n"
      " 0  if no check failed,\n"
      " 1  if a check failed,\n"
      " 2  if the command line or the known-answer file was wrong.\n"
      "\n"
      "Report bugs to: %s\n"
      "hashrun home page: <%s>\n",
      program_name, default_time_limit, HASHRUN_BUG_REPORT, HASHRUN_HOME_PAGE);
}

[[noreturn]] void usage_error(const char* what = nullptr, const char* argument = nullptr) {
  if (what != nullptr) {
    if (argument != nullptr)
      std::fprintf(stderr, "%s: %s '%s'\n", program_name, what, argument);
    else
      std::fprintf(stderr, "%s: %s\n", program_name, what);
  }
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program_name);
  std::exit(2);
}

unsigned parse_time_limit(const char* text) {
  char* end = nullptr;
  errno = 0;
  unsigned long seconds = std::strtoul(text, &end, 10);
  if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || seconds == 0 ||
      seconds > max_time_limit)
    usage_error("invalid time limit:", text);
  return static_cast<unsigned>(seconds);
}

}  // namespace

int main(int argc, char** argv) {
  enum { opt_time_limit = 256, opt_help, opt_version };
  static const option long_options[] = {
      {"time-limit", required_argument, nullptr, opt_time_limit},
      {"help", no_argument, nullptr, opt_help},
      {"version", no_argument, nullptr, opt_version},
      {nullptr, 0, nullptr, 0},
  };
  // getopt_long writes its messages under argv[0]; they are to name the
  // program, not the path it was started by.
  argv[0] = const_cast<char*>(program_name);
  unsigned time_limit = default_time_limit;
  int c;
  while ((c = getopt_long(argc, argv, "", long_options, nullptr)) != -1) {
    switch (c) {
      case opt_time_limit: time_limit = parse_time_limit(optarg); break;
      case opt_help: usage(); return std::fflush(stdout) == 0 ? 0 : 1;
      case opt_version:
        std::printf(
            "%s (hashrun) %s\n"
            "Copyright (C) 2026 The hashrun authors.\n"
            "License MIT: <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n",
            program_name, HASHRUN_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
      default: usage_error();
    }
  }
  std::vector<const char*> operands(argv + optind, argv + argc);
  if (operands.empty()) usage_error("missing operand");
  if (operands.size() > 2) usage_error("extra operand", operands[2]);
  // Read once, before anything else: the file may be a pipe.
  std::vector<known_answer> answers;
  if (operands.size() == 2) {
    std::string error;
    if (!read_known_answers(operands[1], answers, error)) {
      std::fprintf(stderr, "%s: %s: %s\n", program_name, operands[1], error.c_str());
      return 2;
    }
  }
  std::fflush(stdout);
  return check_module(operands[0], operands.size() == 2 ? &answers : nullptr,
                      operands.size() == 2 ? operands[1] : nullptr, time_limit);
}
