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
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* program_name = "hashrun-module-check";

// hashrun's read block.
constexpr std::size_t block_size = HASHRUN_BLOCK_BYTES;

using init_entry = std::int32_t (*)();
using update_entry = std::int32_t (*)(const unsigned char*, std::uint32_t);
using result_entry = std::int32_t (*)(char*);
using part_size_entry = hashrun_digest_part_size;
using part_entry = hashrun_digest_part;
using join_entry = hashrun_digest_join;
constexpr std::size_t state_bytes = HASHRUN_PART_STATE_BYTES;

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
  part_size_entry part_size = nullptr;
  part_entry part = nullptr;
  join_entry join = nullptr;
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
        bool parts_found = true;
        for (std::size_t i = 0; i < part_entry_names.size(); ++i)
          if (DosQueryProcAddr(handle, 0, part_entry_names[i], &entries[i]) != NO_ERROR)
            parts_found = false;
        part_size = parts_found ? reinterpret_cast<part_size_entry>(entries[0]) : nullptr;
        part = parts_found ? reinterpret_cast<part_entry>(entries[1]) : nullptr;
        join = parts_found ? reinterpret_cast<join_entry>(entries[2]) : nullptr;
        send_message(channel, message_kind::loaded,
                     std::string(found ? "1" : "0") + (parts_found ? "1" : "0"));
        break;
      }
      case message_kind::part_size: {
        if (part_size == nullptr) _exit(3);
        watch.enter(module_code::part_size);
        const std::uint64_t size = part_size(read_u64(command.payload, 0));
        watch.leave();
        std::string answer;
        append_u64(answer, size);
        send_message(channel, message_kind::size, answer);
        break;
      }
      case message_kind::digest_parts: {
        // DIGESTINIT; whole parts by DIGESTUPDATE in hashrun's blocks; parts
        // by DIGESTPART, each batch of them then by DIGESTJOIN; the rest in
        // the pieces given; DIGESTRESULT.
        const std::uint32_t number = read_u32(command.payload, 0);
        const std::uint64_t part_bytes = read_u64(command.payload, 4);
        const std::uint32_t updated = read_u32(command.payload, 12);
        const std::uint32_t parts = read_u32(command.payload, 16);
        const std::uint32_t batch = read_u32(command.payload, 20);
        if (number >= messages.size() || init == nullptr || update == nullptr ||
            result == nullptr || part == nullptr || part_bytes == 0 || batch == 0)
          _exit(3);
        const std::vector<unsigned char>& bytes = *messages[number];
        if (std::uint64_t{updated} + parts > bytes.size() / part_bytes) _exit(3);
        std::size_t at = 0;
        watch.enter(module_code::init);
        init();
        watch.leave();
        for (std::size_t end = at + updated * part_bytes; at < end;) {
          const auto count = static_cast<std::uint32_t>(std::min(block_size, end - at));
          watch.enter(module_code::update);
          update(bytes.data() + at, count);
          watch.leave();
          at += count;
        }
        std::vector<unsigned char> states(std::size_t{batch} * state_bytes);
        for (std::uint32_t done = 0; done < parts;) {
          const std::uint32_t n = std::min(batch, parts - done);
          std::fill(states.begin(), states.end(), 0);
          for (std::uint32_t i = 0; i < n; ++i, at += part_bytes) {
            watch.enter(module_code::part);
            part(bytes.data() + at, part_bytes, at, states.data() + i * state_bytes);
            watch.leave();
          }
          watch.enter(module_code::join);
          join(states.data(), n, part_bytes);
          watch.leave();
          done += n;
        }
        for (std::size_t i = 24; i + 4 <= command.payload.size(); i += 4) {
          std::uint32_t count = read_u32(command.payload, i);
          if (count > bytes.size() - at) _exit(3);
          watch.enter(module_code::update);
          update(bytes.data() + at, count);
          watch.leave();
          at += count;
        }
        char* buffer = watch.text_buffer();
        std::memset(buffer, 0, text_buffer_size);
        watch.enter(module_code::result);
        result(buffer);
        watch.leave();
        send_message(channel, message_kind::text, std::string_view(buffer, text_buffer_size));
        break;
      }
      case message_kind::part_states: {
        // The states of the first parts of the message, computed one after
        // another, then by every thread at once, each starting at another
        // part.
        const std::uint32_t number = read_u32(command.payload, 0);
        const std::uint64_t part_bytes = read_u64(command.payload, 4);
        const std::uint32_t parts = read_u32(command.payload, 12);
        const std::uint32_t threads = read_u32(command.payload, 16);
        if (number >= messages.size() || part == nullptr || part_bytes == 0 || parts == 0 ||
            threads == 0 || threads > 64 || parts > messages[number]->size() / part_bytes)
          _exit(3);
        const unsigned char* bytes = messages[number]->data();
        std::string states((std::size_t{threads} + 1) * parts * state_bytes, '\0');
        auto run = [&](std::uint32_t slot) {
          unsigned char* to =
              reinterpret_cast<unsigned char*>(states.data()) + slot * parts * state_bytes;
          for (std::uint32_t k = 0; k < parts; ++k) {
            const std::uint32_t i = (k + slot) % parts;
            part(bytes + i * part_bytes, part_bytes, i * part_bytes, to + i * state_bytes);
          }
        };
        watch.enter(module_code::part);
        run(0);
        {
          std::vector<std::thread> running;
          for (std::uint32_t t = 1; t <= threads; ++t) running.emplace_back(run, t);
          for (std::thread& thread : running) thread.join();
        }
        watch.leave();
        send_message(channel, message_kind::states, states);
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
        part_size = nullptr;
        part = nullptr;
        join = nullptr;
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
    entries_found_ = !m.payload.empty() && m.payload[0] == '1';
    parts_found_ = entries_found_ && m.payload.size() > 1 && m.payload[1] == '1';
    return true;
  }
  bool entries_found() const { return entries_found_; }
  // All three optional entries were found too.
  bool parts_found() const { return parts_found_; }

  // What DIGESTPARTSIZE gives for `wanted`.
  std::optional<std::uint64_t> part_size(std::uint64_t wanted) {
    std::string command;
    append_u64(command, wanted);
    auto answer = ask(message_kind::part_size, command, message_kind::size);
    if (!answer) return std::nullopt;
    return read_u64(*answer, 0);
  }

  // One message of `updated` parts of `part_bytes` by DIGESTUPDATE, then
  // `parts` by DIGESTPART and DIGESTJOIN, `batch` to a join, then the rest in
  // `pieces`. Its text, as digest() gives it.
  std::optional<std::string> digest_parts(std::uint32_t number, std::uint64_t part_bytes,
                                          std::uint32_t updated, std::uint32_t parts,
                                          std::uint32_t batch,
                                          const std::vector<std::uint32_t>& pieces) {
    std::string command;
    append_u32(command, number);
    append_u64(command, part_bytes);
    append_u32(command, updated);
    append_u32(command, parts);
    append_u32(command, batch);
    for (std::uint32_t count : pieces) append_u32(command, count);
    auto answer = ask(message_kind::digest_parts, command, message_kind::text);
    if (!answer) return std::nullopt;
    texts_.push_back(read_text(*answer));
    return texts_.back().text;
  }

  // The states of the first `parts` parts of message `number`, computed
  // one after another and then on `threads` threads at once: (threads + 1)
  // runs of `parts` states.
  std::optional<std::string> part_states(std::uint32_t number, std::uint64_t part_bytes,
                                         std::uint32_t parts, std::uint32_t threads) {
    std::string command;
    append_u32(command, number);
    append_u64(command, part_bytes);
    append_u32(command, parts);
    append_u32(command, threads);
    auto answer = ask(message_kind::part_states, command, message_kind::states);
    if (!answer || answer->size() != std::size_t{threads + 1} * parts * state_bytes) {
      if (answer) failure_ = "the module's process gave the checker an answer it did not ask for";
      return std::nullopt;
    }
    return answer;
  }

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
    if (m.kind == message_kind::loaded && !m.payload.empty() && m.payload[0] == '1') return true;
    failure_ = m.kind == message_kind::refused ? "it did not load again: " + m.payload
                                               : "its entries were not found again";
    watch_.stop();
    return false;
  }

  // One command to a child with the module loaded, and the payload of its
  // answer of kind `kind`; nothing when the child ended first.
  std::optional<std::string> ask(message_kind command, const std::string& payload,
                                 message_kind kind) {
    if (!reload()) return std::nullopt;
    watch_.send(command, payload);
    message m;
    if (!answer(m) || m.kind != kind) {
      ended();
      return std::nullopt;
    }
    return std::move(m.payload);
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
  bool parts_found_ = false;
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

// The message the parts are cut from, and the part sizes asked for: one
// byte (any size for a CRC), about a chunk, and larger, up to a quarter of
// the message, so that each size gives several parts and a tail.
constexpr std::size_t parts_message_bytes = (std::size_t{4} << 20) + 1000;
constexpr std::array<std::uint64_t, 7> wanted_part_sizes = {1,    1000,  1024,   5000,
                                                            65536, 300000, 1 << 20};

// The optional entries, when all three are there: every part size asked for
// gives parts that, joined in order in any batches, after any whole parts
// taken by DIGESTUPDATE and before any rest, give the text of the whole;
// and DIGESTPART gives the same states on several threads at once as alone.
void check_parts(module_client& module, std::uint32_t number) {
  // Fixed, so that a report can be repeated.
  std::uint64_t seed = 0x9E3779B97F4A7C15;
  auto below = [&](std::uint64_t bound) {  // uniform enough in [0, bound)
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return bound == 0 ? 0 : seed % bound;
  };
  std::vector<std::pair<std::size_t, std::string>> whole;  // length, text
  auto text_of = [&](std::size_t length) -> std::optional<std::string> {
    for (const auto& [known, text] : whole)
      if (known == length) return text;
    auto text = module.digest(number, in_blocks(length));
    if (text) whole.emplace_back(length, *text);
    return text;
  };

  std::vector<std::uint64_t> sizes;
  run_check(module, "DIGESTPARTSIZE gives a part size above 0 for every wanted size",
            [&](std::string&, std::string& fault) {
              for (std::uint64_t wanted : wanted_part_sizes) {
                auto size = module.part_size(wanted);
                if (!size) return false;
                if (*size == 0 && fault.empty())
                  fault = "for " + std::to_string(wanted) + " bytes it gives 0";
                if (*size != 0 && std::find(sizes.begin(), sizes.end(), *size) == sizes.end())
                  sizes.push_back(*size);
              }
              return true;
            });

  run_check(module, "parts joined in order give the text of the whole message",
            [&](std::string& check, std::string& fault) {
              std::size_t splits = 0;
              std::string tried;
              for (std::uint64_t size : sizes) {
                // At least one byte follows the parts; at most 200 parts.
                const std::uint64_t most = std::min<std::uint64_t>(
                    200, (parts_message_bytes - 1) / size);
                if (most == 0) continue;
                tried += (tried.empty() ? "" : ", ") + std::to_string(size);
                struct split { std::uint64_t updated, parts, batch, tail; };
                const std::uint64_t left = parts_message_bytes - most * size;
                std::vector<split> cases = {
                    {0, 1, 1, 1},                                   // one part, one byte
                    {0, most, most, 1},                             // all parts in one join
                    {0, most, 1, 1 + below(left)},                  // one a join, a longer tail
                    {0, std::min<std::uint64_t>(most, 3), 2, parts_message_bytes - std::min<std::uint64_t>(most, 3) * size},  // a large tail
                };
                for (int r = 0; r < 3; ++r) {  // random splits, parts after whole parts
                  const std::uint64_t parts = 1 + below(most);
                  const std::uint64_t updated = below(most - parts + 1);
                  const std::uint64_t rest = parts_message_bytes - (updated + parts) * size;
                  cases.push_back({updated, parts, 1 + below(parts), 1 + below(rest)});
                }
                for (const split& c : cases) {
                  const std::size_t length = (c.updated + c.parts) * size + c.tail;
                  auto expected = text_of(length);
                  if (!expected) return false;
                  std::vector<std::uint32_t> pieces = in_blocks(c.tail);
                  auto got = module.digest_parts(number, size, static_cast<std::uint32_t>(c.updated),
                                                 static_cast<std::uint32_t>(c.parts),
                                                 static_cast<std::uint32_t>(c.batch), pieces);
                  if (!got) return false;
                  ++splits;
                  if (*got != *expected && fault.empty()) {
                    fault = std::to_string(c.parts) + (c.parts == 1 ? " part of " : " parts of ") +
                            std::to_string(size) + (size == 1 ? " byte" : " bytes");
                    if (c.updated != 0)
                      fault += " after " + std::to_string(c.updated) + " taken by DIGESTUPDATE";
                    fault += ", " + std::to_string(c.batch) + " to a join, then " +
                             std::to_string(c.tail) + (c.tail == 1 ? " byte: " : " bytes: ") +
                             differ(*got, *expected);
                  }
                }
              }
              if (splits == 0 && fault.empty())
                fault = "no part size it gives leaves a byte of the " +
                        std::to_string(parts_message_bytes) + "-byte message after a part";
              check += " (" + std::to_string(splits) + " splits, parts of " +
                       (tried.empty() ? std::string("none") : tried) + " bytes)";
              return true;
            });

  constexpr std::uint32_t threads = 4;
  run_check(module, "DIGESTPART on " + std::to_string(threads) +
                        " threads at once gives the states it gives alone",
            [&](std::string&, std::string& fault) {
              auto size = module.part_size(65536);
              if (!size) return false;
              if (*size == 0 || *size > parts_message_bytes / 2) {
                fault = "not run: no part size of 64 KiB or less";
                return true;
              }
              const auto parts =
                  static_cast<std::uint32_t>(std::min<std::uint64_t>(16, parts_message_bytes / *size));
              auto states = module.part_states(number, *size, parts, threads);
              if (!states) return false;
              const std::size_t run = std::size_t{parts} * state_bytes;
              for (std::uint32_t t = 1; t <= threads && fault.empty(); ++t)
                for (std::uint32_t i = 0; i < parts && fault.empty(); ++i)
                  if (states->compare(t * run + i * state_bytes, state_bytes, *states,
                                      i * state_bytes, state_bytes) != 0)
                    fault = "the state of part " + std::to_string(i) + " of " +
                            std::to_string(*size) + " bytes differs on thread " +
                            std::to_string(t);
              return true;
            });
}

void check_behaviour(module_client& module, const std::vector<known_answer>* answers,
                     const char* known_answers_path, std::size_t n, std::uint32_t parts_message) {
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
  if (module.parts_found()) check_parts(module, parts_message);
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
  // The message that the optional entries' checks cut in parts.
  std::vector<unsigned char> long_message(parts_message_bytes);
  for (std::size_t i = 0; i < long_message.size(); ++i)
    long_message[i] = static_cast<unsigned char>((i * 2654435761u >> 13) ^ (i >> 17));
  const auto parts_message = static_cast<std::uint32_t>(messages.size());
  messages.push_back(&long_message);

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
    check_behaviour(module, answers, known_answers_path, pattern.size(), parts_message);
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
