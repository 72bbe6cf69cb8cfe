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
// crashes or never returns cannot take the report with it. The child only
// runs the module and hands back what came of it, raw; this process judges
// it and writes every line. A child that ends in a check is a FAIL of that
// check, naming the entry and what happened, and the checks after it run
// in a new child. What each call did to the process that hashrun would
// share with the module (its standard output, its working folder, the
// processes beside it) is judged too.
#include "about.hpp"
#include "elf_symbols.hpp"
#include "known_answers.hpp"
#include "memory_exhausted.hpp"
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
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char* program_name = "hashrun-module-check";

// hashrun's read block.
constexpr std::size_t block_size = HASHRUN_BLOCK_BYTES;

using init_entry = std::int32_t (*)();
using update_entry = std::int32_t (*)(const unsigned char*, std::uint32_t);
using result_entry = std::int32_t (*)(char*);

// Each report line is one write, so that none is held back in a buffer
// while the module runs in a child.
int failures = 0;

void write_line(const std::string& line) { write_all(STDOUT_FILENO, line.data(), line.size()); }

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

text_record read_text(std::string_view buffer) {
  text_record record;
  std::size_t nul = buffer.find('\0');
  record.terminated = nul != std::string_view::npos;
  record.text = buffer.substr(0, nul);
  if (record.terminated) {
    std::size_t written = buffer.find_first_not_of('\0', nul + 1);
    if (written != std::string_view::npos) record.first_written_after_nul = written;
  }
  return record;
}

// The messages the module is given, by number: the 1000-byte message of the
// checks first, then each known answer's. The child, a copy of this
// process, holds the same.
using message_list = std::vector<const std::vector<unsigned char>*>;
constexpr std::uint32_t check_message = 0;

constexpr std::array<const char*, 3> entry_names = {HASHRUN_ENTRY_INIT, HASHRUN_ENTRY_UPDATE,
                                                    HASHRUN_ENTRY_RESULT};
// The optional entries, which hashrun uses only when all three are there.
constexpr std::array<const char*, 3> part_entry_names = {
    HASHRUN_ENTRY_PART_SIZE, HASHRUN_ENTRY_PART, HASHRUN_ENTRY_JOIN};

// The child's side: loads the module and calls it as the checker's commands
// say, answering with what came back, until the checker closes the channel.
void serve(int channel, module_watch& watch, const message_list& messages) {
  void* handle = nullptr;
  init_entry init = nullptr;
  update_entry update = nullptr;
  result_entry result = nullptr;
  message command;
  while (read_message(channel, command)) {
    switch (command.kind) {
      case message_kind::load: {
        watch.enter(module_code::initialisers);
        handle = dlopen(command.payload.c_str(), RTLD_NOW | RTLD_LOCAL);
        watch.leave();
        if (handle == nullptr) {
          const char* why = dlerror();
          send_message(channel, message_kind::refused,
                       why != nullptr ? why : "the loader gives no reason");
          break;
        }
        std::array<PFN, 3> entries{};
        bool found = true;
        for (std::size_t i = 0; i < entry_names.size(); ++i)
          if (DosQueryProcAddr(handle, 0, entry_names[i], &entries[i]) != NO_ERROR) found = false;
        init = reinterpret_cast<init_entry>(entries[0]);
        update = reinterpret_cast<update_entry>(entries[1]);
        result = reinterpret_cast<result_entry>(entries[2]);
        send_message(channel, message_kind::loaded, found ? "1" : "0");
        break;
      }
      case message_kind::digest: {
        // The checker asks only for what it may: a message it has, cut in
        // pieces that fit, of a module whose entries were all found.
        std::uint32_t number = read_u32(command.payload, 0);
        if (number >= messages.size() || init == nullptr || update == nullptr || result == nullptr)
          _exit(3);
        const std::vector<unsigned char>& bytes = *messages[number];
        std::size_t at = 0;
        watch.enter(module_code::init);
        init();
        watch.leave();
        for (std::size_t i = 4; i + 4 <= command.payload.size(); i += 4) {
          std::uint32_t count = read_u32(command.payload, i);
          if (count > bytes.size() - at) _exit(3);
          watch.enter(module_code::update);
          update(bytes.data() + at, count);
          watch.leave();
          at += count;
        }
        // All zero bytes, as hashrun hands it over: a module may rely on that.
        char* buffer = watch.text_buffer();
        std::memset(buffer, 0, text_buffer_size);
        watch.enter(module_code::result);
        result(buffer);
        watch.leave();
        send_message(channel, message_kind::text, std::string_view(buffer, text_buffer_size));
        break;
      }
      case message_kind::unload:
        watch.enter(module_code::finalisers);
        DosFreeModule(handle);
        watch.leave();
        handle = nullptr;
        init = nullptr;
        update = nullptr;
        result = nullptr;
        send_message(channel, message_kind::unloaded);
        break;
      default: _exit(3);
    }
  }
}

// What the module did to the process that hashrun shares with it, the
// first time of each, naming the code that did it.
struct process_faults {
  std::string wrote_output;    // "DIGESTRESULT"
  std::string changed_folder;  // "DIGESTINIT changed it to /"
  std::string left_process;    // "DIGESTINIT"
};

// The checker's side of the module: each call is a command to the child,
// each text its answer. A child that ends before it answers ends that
// call; the next call starts a new child, which loads the module afresh.
class module_client {
 public:
  module_client(module_watch& watch, unsigned time_limit, std::string load_path,
                const message_list& messages)
      : watch_(watch), time_limit_(time_limit), load_path_(std::move(load_path)),
        messages_(messages) {}

  // Starts the first child and loads the module; false when it did not
  // load, with failure() saying why: the loader's reason, or what ended
  // the child.
  bool load() {
    message m;
    if (!load_in_new_child(m)) return false;
    if (m.kind == message_kind::refused) {
      failure_ = m.payload;
      watch_.stop();
      return false;
    }
    entries_found_ = m.payload == "1";
    return true;
  }
  bool entries_found() const { return entries_found_; }

  // One message: DIGESTINIT, DIGESTUPDATE with each of the consecutive
  // pieces of message `number` that `pieces` gives the lengths of, then
  // DIGESTRESULT. Its text; or nothing when the child ended first, with
  // failure() saying how.
  std::optional<std::string> digest(std::uint32_t number,
                                    const std::vector<std::uint32_t>& pieces = {}) {
    if (!reload()) return std::nullopt;
    std::string command;
    append_u32(command, number);
    for (std::uint32_t count : pieces) append_u32(command, count);
    watch_.send(message_kind::digest, command);
    message m;
    if (!answer(m) || m.kind != message_kind::text) {
      ended();
      return std::nullopt;
    }
    texts_.push_back(read_text(m.payload));
    return texts_.back().text;
  }

  // Unloads the module, which runs its finalisers, in the child that has
  // it loaded or in a new one; false when the child ended first.
  bool unload() {
    if (!reload()) return false;
    watch_.send(message_kind::unload);
    message m;
    if (!answer(m) || m.kind != message_kind::unloaded) {
      ended();
      return false;
    }
    return true;
  }

  // Ends the child with every process of the module.
  void stop() { watch_.stop(); }

  const std::string& failure() const { return failure_; }
  const std::vector<text_record>& texts() const { return texts_; }
  const process_faults& faults() const { return faults_; }

 private:
  // A child with the module loaded: the one there is, or a new one.
  bool reload() {
    if (watch_.running()) return true;
    message m;
    if (!load_in_new_child(m)) return false;
    if (m.kind == message_kind::loaded && m.payload == "1") return true;
    failure_ = m.kind == message_kind::refused ? "it did not load again: " + m.payload
                                               : "its entries were not found again";
    watch_.stop();
    return false;
  }

  // Starts a child and has it load the module: true with the answer,
  // `loaded` or `refused`; false when the child ended first or gave
  // another answer, with failure() saying so.
  bool load_in_new_child(message& m) {
    if (!watch_.start(time_limit_, [this](int channel) { serve(channel, watch_, messages_); })) {
      failure_ = watch_.how_it_ended();
      return false;
    }
    // A send to a child that has ended fails; the answer then says how.
    watch_.send(message_kind::load, load_path_);
    if (!answer(m) || (m.kind != message_kind::loaded && m.kind != message_kind::refused)) {
      ended();
      return false;
    }
    return true;
  }

  void ended() {
    // An answer of the wrong kind is a garbled channel too: that child is
    // done with.
    failure_ = watch_.how_it_ended();
    if (watch_.running()) {
      watch_.stop();
      failure_ = "the module's process gave the checker an answer it did not ask for";
    }
  }

  // The child's next answer, taking in on the way what it tells of its
  // calls.
  bool answer(message& m) {
    while (watch_.receive(m)) {
      std::string code;
      switch (m.kind) {
        case message_kind::wrote_output:
        case message_kind::changed_folder:
        case message_kind::left_process:
          code = code_name(static_cast<module_code>(read_u32(m.payload, 0)));
          break;
        default: return true;
      }
      if (m.kind == message_kind::wrote_output && faults_.wrote_output.empty())
        faults_.wrote_output = code;
      if (m.kind == message_kind::changed_folder && faults_.changed_folder.empty())
        faults_.changed_folder =
            code + " changed it to " + m.payload.substr(std::min<std::size_t>(4, m.payload.size()));
      if (m.kind == message_kind::left_process && faults_.left_process.empty())
        faults_.left_process = code;
    }
    return false;
  }

  module_watch& watch_;
  unsigned time_limit_;
  std::string load_path_;
  const message_list& messages_;
  bool entries_found_ = false;
  std::string failure_;
  std::vector<text_record> texts_;
  process_faults faults_;
};

// The form of every text the module wrote.
void check_texts(const std::vector<text_record>& texts) {
  if (texts.empty()) {
    report(false, "text checks", "not run: no DIGESTRESULT returned");
    return;
  }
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

// The lengths of the pieces hashrun passes a message of `count` bytes in:
// its read blocks.
std::vector<std::uint32_t> in_blocks(std::size_t count) {
  std::vector<std::uint32_t> pieces;
  for (std::size_t at = 0; at < count; at += block_size)
    pieces.push_back(static_cast<std::uint32_t>(std::min(block_size, count - at)));
  return pieces;
}

// Runs one check: `body` calls the module and sets the fault it finds,
// and may name the check better once it is done; it returns false when a
// call did not come back, and the check then fails with what ended the
// module's process.
template <typename Body>
void run_check(module_client& module, std::string check, Body body) {
  std::string fault;
  if (body(check, fault))
    report(fault.empty(), check, fault);
  else
    report(false, check, module.failure());
}

void check_behaviour(module_client& module, const std::vector<known_answer>* answers,
                     const char* known_answers_path, std::size_t n) {
  // The texts that later checks compare with, from the check that first
  // gives them; asked for again when that check did not come so far.
  std::optional<std::string> empty, whole;
  auto have = [&](std::optional<std::string>& reference, std::vector<std::uint32_t> pieces) {
    if (!reference) reference = module.digest(check_message, pieces);
    return reference.has_value();
  };

  run_check(module, "the empty message twice in a row gives one text",
            [&](std::string&, std::string& fault) {
              if (!have(empty, {})) return false;
              auto again = module.digest(check_message);
              if (!again) return false;
              if (*again != *empty) fault = differ(*again, *empty);
              return true;
            });
  run_check(module, "1000 bytes byte by byte give the text of 1000 bytes whole",
            [&](std::string&, std::string& fault) {
              if (!have(whole, {static_cast<std::uint32_t>(n)})) return false;
              auto got = module.digest(check_message, std::vector<std::uint32_t>(n, 1));
              if (!got) return false;
              if (*got != *whole) fault = differ(*got, *whole);
              return true;
            });
  run_check(module, "1000 bytes split at every offset give the text of 1000 bytes whole",
            [&](std::string&, std::string& fault) {
              if (!have(whole, {static_cast<std::uint32_t>(n)})) return false;
              for (std::size_t split = 0; split <= n && fault.empty(); ++split) {
                auto got = module.digest(check_message, {static_cast<std::uint32_t>(split),
                                                         static_cast<std::uint32_t>(n - split)});
                if (!got) return false;
                if (*got != *whole)
                  fault = "split at " + std::to_string(split) + ": " + differ(*got, *whole);
              }
              return true;
            });
  run_check(module, "zero-length updates change nothing", [&](std::string&, std::string& fault) {
    if (!have(whole, {static_cast<std::uint32_t>(n)}) || !have(empty, {})) return false;
    auto got = module.digest(check_message, {0, 500, 0, 500, 0});
    if (!got) return false;
    auto got_empty = module.digest(check_message, {0});
    if (!got_empty) return false;
    fault = *got != *whole ? "with 1000 bytes: " + differ(*got, *whole)
            : *got_empty != *empty ? "alone: " + differ(*got_empty, *empty)
                                   : "";
    return true;
  });
  run_check(module, "DIGESTINIT starts afresh", [&](std::string&, std::string& fault) {
    if (!have(whole, {static_cast<std::uint32_t>(n)}) || !have(empty, {})) return false;
    auto again = module.digest(check_message);
    if (!again) return false;
    auto whole_again = module.digest(check_message, {static_cast<std::uint32_t>(n)});
    if (!whole_again) return false;
    fault = *again != *empty ? "the empty message after others " + differ(*again, *empty)
            : *whole_again != *whole ? "1000 bytes again " + differ(*whole_again, *whole)
                                     : "";
    return true;
  });

  if (answers != nullptr) {
    run_check(module, std::string("known answers of ") + known_answers_path,
              [&](std::string& check, std::string& fault) {
                std::size_t passed = 0;
                for (std::size_t i = 0; i < answers->size(); ++i) {
                  const known_answer& answer = (*answers)[i];
                  auto got = module.digest(static_cast<std::uint32_t>(i + 1),
                                           in_blocks(answer.message.size()));
                  if (!got) return false;
                  if (*got == answer.digest) {
                    ++passed;
                  } else if (fault.empty()) {
                    fault = "Len = " + std::to_string(answer.bits) + ": " +
                            differ(*got, answer.digest);
                  }
                }
                check += " (" + std::to_string(passed) + " of " +
                         std::to_string(answers->size()) + ")";
                return true;
              });
  }
  check_texts(module.texts());
}

// The checks of the module's exports and recorded name, from the file.
void check_exports(const module_file_info& info, const std::string& file_name) {
  auto exported = [&](std::string_view name) {
    return std::find_if(info.exports.begin(), info.exports.end(),
                        [&](const exported_symbol& s) { return s.name == name; });
  };
  auto listed = [](const auto& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  std::vector<std::string> missing, extra, optional_missing;
  bool optional = false;
  for (const char* entry : entry_names)
    if (exported(entry) == info.exports.end()) missing.push_back(entry);
  for (const char* entry : part_entry_names) {
    if (exported(entry) == info.exports.end())
      optional_missing.push_back(entry);
    else
      optional = true;
  }
  for (const exported_symbol& symbol : info.exports)
    if (!listed(entry_names, symbol.name) && !listed(part_entry_names, symbol.name))
      extra.push_back(symbol.name);
  std::string why;
  for (const auto& name : missing) why += (why.empty() ? "missing " : ", missing ") + name;
  for (const auto& name : extra) why += (why.empty() ? "extra " : ", extra ") + name;
  report(why.empty(),
         optional ? "exports DIGESTINIT, DIGESTUPDATE and DIGESTRESULT, optional entries and "
                    "nothing else"
                  : "exports DIGESTINIT, DIGESTUPDATE and DIGESTRESULT and nothing else",
         why);
  // hashrun takes the optional entries all three or not at all: a module
  // that offers some of them has lost one, or misspelt it.
  if (optional) {
    why.clear();
    for (const auto& name : optional_missing) why += (why.empty() ? "missing " : ", missing ") + name;
    if (!why.empty()) why += "; hashrun uses none of the optional entries without all three";
    report(why.empty(), "exports all three optional entries DIGESTPARTSIZE, DIGESTPART and DIGESTJOIN",
           why);
  }
  for (const auto& names : {entry_names, part_entry_names}) {
    for (const char* entry : names) {
      auto found = exported(entry);
      if (found == info.exports.end()) continue;
      report(found->is_function, std::string(entry) + " is a function",
             "it is a data object; calling it would jump into data");
    }
  }
  // The loader does not need the recorded name, so hashrun loads a module
  // without one; but the module's build is then not the one the guide
  // gives, and tools that list libraries by name do not see it.
  std::string expected = lower(file_name.substr(0, file_name.rfind('.')));
  std::string check = "recorded name (soname) " + expected;
  if (info.soname.empty())
    warn(check, "none recorded; hashrun loads the module all the same (-Wl,-soname," + expected +
                    " records it)");
  else
    report(info.soname == expected, check, "the recorded name is " + info.soname);
}

// What the module did to the process it shares with hashrun, over all its
// calls: hashrun's digests and hashrun-sum's list go to standard output,
// hashrun-sum's workers open each later name from the working folder, and
// a process left running holds hashrun's output open after hashrun ends.
void check_process(const process_faults& faults, const std::string& output, unsigned strays) {
  std::string why;
  if (!output.empty()) {
    std::size_t lines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
    if (output.back() != '\n') ++lines;
    std::string first = output.substr(0, std::min<std::size_t>(output.find('\n'), 72));
    for (char& c : first)
      if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') c = '?';
    why = (faults.wrote_output.empty() ? std::string("a process of the module")
                                       : faults.wrote_output) +
          " wrote " + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
          " to it, the first: " + first;
  }
  report(why.empty(), "writes nothing to standard output", why);
  report(faults.changed_folder.empty(), "leaves the working folder where it was",
         faults.changed_folder);
  why = !faults.left_process.empty()
            ? faults.left_process + " started a process that was still there when it returned"
            : "a process it started was still there at the end";
  report(faults.left_process.empty() && strays == 0, "leaves no process behind", why);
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

  // A file cut short makes the loader fault while it maps the file, before
  // it could refuse it; hashrun refuses such a file as no module.
  std::string cut;
  if (module_file_segments_fit(path, &cut) == ENOEXEC) {
    report(false, "loads", cut + " (hashrun refuses it: Exec format error)");
    return 1;
  }

  module_watch watch;
  if (!watch.ready()) {
    report(false, "loads", std::string("cannot map the text buffer: ") + std::strerror(errno));
    return 1;
  }
  // 1000 bytes, none repeating in a short period.
  std::vector<unsigned char> pattern(1000);
  for (std::size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<unsigned char>((i * 131 + i / 251 + 7) & 0xFF);
  message_list messages = {&pattern};
  if (answers != nullptr)
    for (const known_answer& answer : *answers) messages.push_back(&answer.message);

  // dlopen searches the loader's folders for a name without a slash.
  std::string load_path = path.find('/') == std::string::npos ? "./" + path : path;
  module_client module(watch, time_limit, load_path, messages);
  bool loaded = module.load();
  report(loaded, "loads", module.failure());
  if (!loaded) {
    module.stop();
    return 1;
  }
  if (have_info) check_exports(info, file_name);
  if (!module.entries_found())
    report(false, "digest checks", "not run: the module lacks an entry function");
  else
    check_behaviour(module, answers, known_answers_path, pattern.size());
  // hashrun unloads the module before it ends, which runs its finalisers.
  if (!module.unload()) report(false, "unloads", module.failure());
  module.stop();
  check_process(module.faults(), watch.module_output(), watch.stray_processes());
  return failures == 0 ? 0 : 1;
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
      "or hangs fails the check it was in, and the checks after it run in a new\n"
      "one. A module that writes to standard output, changes the working folder\n"
      "or leaves a process behind fails too.\n"
      "\n"
      "Exit status:\n"
      " 0  if no check failed,\n"
      " 1  if a check failed,\n"
      " 2  if the command line or the known-answer file was wrong.\n"
      "\n"
      "Report bugs to: %s\n"
      "hashrun home page: <%s>\n",
      program_name, default_time_limit, about::bug_report, about::home_page);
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
  end_when_memory_exhausted(program_name);
  unsigned time_limit = default_time_limit;
  int c;
  while ((c = getopt_long(argc, argv, "", long_options, nullptr)) != -1) {
    switch (c) {
      case opt_time_limit: time_limit = parse_time_limit(optarg); break;
      case opt_help: usage(); return std::fflush(stdout) == 0 ? 0 : 1;
      case opt_version:
        about::print_version(program_name);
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
