// hashrun-module-check MODULE_FILE [KNOWN_ANSWERS]
//
// Loads one module file, given by its path, and checks it against the module
// contract the way hashrun will use it, printing one line per check, PASS or
// FAIL, and ending with status 0 only when every check passed. Unlike
// hashrun, which finds modules by name in trusted folders only, this program
// loads exactly the file it is told: checking the file its author names is
// its job.
#include "elf_symbols.hpp"
#include "known_answers.hpp"
#include "os2.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* program_name = "hashrun-module-check";
constexpr std::array<const char*, 3> entry_names = {"DIGESTINIT", "DIGESTUPDATE", "DIGESTRESULT"};

// hashrun's read block and message buffer are 4096 bytes each.
constexpr std::size_t block_size = 4096;
constexpr std::size_t buffer_size = 4096;
// Filled into the message buffer before each DIGESTRESULT: bytes the text
// must leave alone keep it.
constexpr unsigned char guard = 0xA5;

using init_entry = std::int32_t (*)();
using update_entry = std::int32_t (*)(const unsigned char*, std::uint32_t);
using result_entry = std::int32_t (*)(char*);

int failures = 0;

void report(bool pass, std::string_view check, const std::string& why = {}) {
  if (pass) {
    std::printf("PASS %.*s\n", static_cast<int>(check.size()), check.data());
  } else {
    ++failures;
    std::printf("FAIL %.*s: %s\n", static_cast<int>(check.size()), check.data(), why.c_str());
  }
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
  std::size_t first_changed_guard = 0;  // offset of a changed byte after the NUL, or 0
};

class module_driver {
 public:
  module_driver(init_entry init, update_entry update, result_entry result)
      : init_(init), update_(update), result_(result) {}

  // One message: DIGESTINIT, DIGESTUPDATE with each piece, DIGESTRESULT.
  std::string digest(const std::vector<std::pair<const unsigned char*, std::size_t>>& pieces) {
    init_();
    for (auto [bytes, count] : pieces) update_(bytes, static_cast<std::uint32_t>(count));
    return result();
  }
  std::string digest_whole(const unsigned char* bytes, std::size_t count) {
    init_();
    // In hashrun's block size, as hashrun passes a file.
    for (std::size_t at = 0; at < count; at += block_size)
      update_(bytes + at, static_cast<std::uint32_t>(std::min(block_size, count - at)));
    return result();
  }

  const std::vector<text_record>& texts() const { return texts_; }

 private:
  std::string result() {
    std::array<char, buffer_size> buffer;
    buffer.fill(static_cast<char>(guard));
    result_(buffer.data());
    text_record record;
    auto nul = std::find(buffer.begin(), buffer.end(), '\0');
    record.terminated = nul != buffer.end();
    record.text.assign(buffer.begin(), nul);
    if (record.terminated) {
      auto changed = std::find_if(nul + 1, buffer.end(), [](char c) {
        return static_cast<unsigned char>(c) != guard;
      });
      if (changed != buffer.end()) record.first_changed_guard = changed - buffer.begin();
    }
    texts_.push_back(record);
    return record.text;
  }

  init_entry init_;
  update_entry update_;
  result_entry result_;
  std::vector<text_record> texts_;
};

// The form of every text the module wrote.
void check_texts(const std::vector<text_record>& texts) {
  std::string digits_fault, length_fault, guard_fault;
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
    if (guard_fault.empty() && record.first_changed_guard != 0) {
      guard_fault = "byte " + std::to_string(record.first_changed_guard) + " of the buffer, " +
                    std::to_string(record.first_changed_guard - text.size()) +
                    " after the NUL, was written";
    }
  }
  report(digits_fault.empty(), "text: upper-case hexadecimal digits", digits_fault);
  report(length_fault.empty(),
         "text: 2N digits and one NUL, the same N every time" +
             (length_fault.empty() ? " (N = " + std::to_string(length / 2) + ")" : std::string()),
         length_fault);
  report(guard_fault.empty(), "text: nothing written after the NUL", guard_fault);
}

std::string differ(const std::string& got, const std::string& expected) {
  return "gave " + got + ", expected " + expected;
}

void check_behaviour(module_driver& module, const char* known_answers_path) {
  // 1000 bytes, none repeating in a short period.
  std::vector<unsigned char> message(1000);
  for (std::size_t i = 0; i < message.size(); ++i)
    message[i] = static_cast<unsigned char>((i * 131 + i / 251 + 7) & 0xFF);
  const unsigned char* m = message.data();
  const std::size_t n = message.size();

  std::string empty = module.digest({});
  std::string empty_again = module.digest({});
  report(empty == empty_again, "the empty message twice in a row gives one text",
         differ(empty_again, empty));

  std::string whole = module.digest({{m, n}});
  std::string fault;
  {
    std::vector<std::pair<const unsigned char*, std::size_t>> bytes;
    for (std::size_t i = 0; i < n; ++i) bytes.push_back({m + i, 1});
    std::string got = module.digest(bytes);
    report(got == whole, "1000 bytes byte by byte give the text of 1000 bytes whole",
           differ(got, whole));
  }
  for (std::size_t split = 0; split <= n && fault.empty(); ++split) {
    std::string got = module.digest({{m, split}, {m + split, n - split}});
    if (got != whole) fault = "split at " + std::to_string(split) + ": " + differ(got, whole);
  }
  report(fault.empty(), "1000 bytes split at every offset give the text of 1000 bytes whole",
         fault);
  {
    static const unsigned char nothing = 0;
    std::string got = module.digest({{&nothing, 0}, {m, 500}, {m + 500, 0}, {m + 500, 500},
                                     {&nothing, 0}});
    std::string got_empty = module.digest({{&nothing, 0}});
    fault = got != whole ? "with 1000 bytes: " + differ(got, whole)
            : got_empty != empty ? "alone: " + differ(got_empty, empty)
                                 : "";
    report(fault.empty(), "zero-length updates change nothing", fault);
  }
  {
    std::string again = module.digest({});
    std::string whole_again = module.digest({{m, n}});
    fault = again != empty ? "the empty message after others " + differ(again, empty)
            : whole_again != whole ? "1000 bytes again " + differ(whole_again, whole)
                                   : "";
    report(fault.empty(), "DIGESTINIT starts afresh", fault);
  }

  if (known_answers_path != nullptr) {
    std::vector<known_answer> answers;
    std::string error;
    std::string check = std::string("known answers of ") + known_answers_path;
    if (!read_known_answers(known_answers_path, answers, error)) {
      report(false, check, error);
    } else {
      fault.clear();
      std::size_t passed = 0;
      for (const known_answer& answer : answers) {
        std::string got = module.digest_whole(answer.message.data(), answer.message.size());
        if (got == answer.digest) {
          ++passed;
        } else if (fault.empty()) {
          fault = "Len = " + std::to_string(answer.bits) + ": " + differ(got, answer.digest);
        }
      }
      check += " (" + std::to_string(passed) + " of " + std::to_string(answers.size()) + ")";
      report(fault.empty(), check, fault);
    }
  }
  check_texts(module.texts());
}

int check_module(const std::string& path, const char* known_answers_path) {
  std::string file_name = path.substr(path.rfind('/') + 1);
  report(follows_name_rule(file_name), "file name " + file_name + " follows the module name rule",
         "hashrun looks only for \"X\", the first 7 characters of the method name and \".DLL\", "
         "in upper case");

  module_file_info info;
  std::string error;
  bool have_info = read_module_file_info(path, info, error);
  if (!have_info) report(false, "module file readable", error);

  // dlopen searches the loader's folders for a name without a slash.
  std::string load_path = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(load_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    report(false, "loads", why != nullptr ? why : "the loader gives no reason");
    return 1;
  }
  report(true, "loads");

  bool entries_bound = true;
  std::array<PFN, 3> entries{};
  if (have_info) {
    std::vector<std::string> missing, extra;
    for (const char* entry : entry_names) {
      auto found = std::find_if(info.exports.begin(), info.exports.end(),
                                [&](const exported_symbol& s) { return s.name == entry; });
      if (found == info.exports.end()) missing.push_back(entry);
    }
    for (const exported_symbol& symbol : info.exports) {
      if (std::find(entry_names.begin(), entry_names.end(), std::string_view(symbol.name)) ==
          entry_names.end())
        extra.push_back(symbol.name);
    }
    std::string why;
    for (const auto& name : missing) why += (why.empty() ? "missing " : ", missing ") + name;
    for (const auto& name : extra) why += (why.empty() ? "extra " : ", extra ") + name;
    report(why.empty(), "exports DIGESTINIT, DIGESTUPDATE and DIGESTRESULT and nothing else", why);
    for (const char* entry : entry_names) {
      auto found = std::find_if(info.exports.begin(), info.exports.end(),
                                [&](const exported_symbol& s) { return s.name == entry; });
      if (found == info.exports.end()) continue;
      report(found->is_function, std::string(entry) + " is a function",
             "it is a data object; calling it would jump into data");
      if (!found->is_function) entries_bound = false;
    }
    std::string expected = lower(file_name.substr(0, file_name.rfind('.')));
    report(info.soname == expected, "recorded name (soname) " + expected,
           info.soname.empty() ? "none recorded" : "the recorded name is " + info.soname);
  }
  for (std::size_t i = 0; i < entry_names.size(); ++i) {
    if (DosQueryProcAddr(handle, 0, entry_names[i], &entries[i]) != NO_ERROR) entries_bound = false;
  }
  if (!entries_bound) {
    report(false, "digest checks", "not run: the module lacks an entry function");
  } else {
    module_driver module(reinterpret_cast<init_entry>(entries[0]),
                         reinterpret_cast<update_entry>(entries[1]),
                         reinterpret_cast<result_entry>(entries[2]));
    check_behaviour(module, known_answers_path);
  }
  DosFreeModule(handle);
  return failures == 0 ? 0 : 1;
}

void usage() {
  std::printf(
      "Usage: %s [OPTION]... MODULE_FILE [KNOWN_ANSWERS]\n"
      "Load the hashrun method module MODULE_FILE and check it against the module\n"
      "contract; print one line per check, PASS or FAIL.\n"
      "\n"
      "KNOWN_ANSWERS is a file of Len, Msg and MD records in the form of NIST CAVP\n"
      "response files; each message must give its digest.\n"
      "\n"
      "      --help     display this help and exit\n"
      "      --version  output version information and exit\n"
      "\n"
      "Exit status:\n"
      " 0  if every check passed,\n"
      " 1  if a check failed,\n"
      " 2  if the command line or the known-answer file was wrong.\n",
      program_name);
}

void try_help() {
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program_name);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> operands;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(argv[i]);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help") {
      usage();
      return 0;
    } else if (arg == "--version") {
      std::printf(
          "%s (hashrun) %s\n"
          "Copyright (c) 2026 The hashrun authors.\n"
          "License MIT: <https://opensource.org/licenses/MIT>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n",
          program_name, HASHRUN_VERSION);
      return 0;
    } else if (arg.substr(0, 2) == "--") {
      std::fprintf(stderr, "%s: unrecognized option '%s'\n", program_name, argv[i]);
      try_help();
      return 2;
    } else {
      std::fprintf(stderr, "%s: invalid option -- '%c'\n", program_name, arg[1]);
      try_help();
      return 2;
    }
  }
  if (operands.empty()) {
    std::fprintf(stderr, "%s: missing operand\n", program_name);
    try_help();
    return 2;
  }
  if (operands.size() > 2) {
    std::fprintf(stderr, "%s: extra operand '%s'\n", program_name, operands[2]);
    try_help();
    return 2;
  }
  if (operands.size() == 2) {
    std::vector<known_answer> answers;
    std::string error;
    if (!read_known_answers(operands[1], answers, error)) {
      std::fprintf(stderr, "%s: %s: %s\n", program_name, operands[1], error.c_str());
      return 2;
    }
  }
  return check_module(operands[0], operands.size() == 2 ? operands[1] : nullptr);
}
