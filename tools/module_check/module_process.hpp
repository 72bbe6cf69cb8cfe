// The child process that a module's code runs in, and its watcher.
//
// The checker forks a child that loads the module and calls it on request:
// the checker sends a command over a socket pair (a load, a digest of a
// message in given pieces, an unload) and the child answers with what came
// back raw (the loader's refusal, the 4096 bytes of the text buffer). Every
// verdict is decided by the checker from those answers, so a module that
// scribbles over the child's memory can garble what the child sends but not
// the judgement of it.
//
// The child tells the watch, through memory the two processes share, which
// of the module's code it is running; when the child ends before it answers,
// the watch says what ended it: an exit, a signal, the text buffer overrun,
// or the time limit. The module can scribble over the shared record too,
// which only makes the account of its own failure worse.
//
// After each call into the module the child looks at what the call did to
// its process, which hashrun's processes share with the module: output on
// standard output (a memory file here, never the checker's own), a changed
// working folder (put back at once), a process started and still there
// (ended at once). It tells the checker the first of each, naming the code.
// The child leads a process group of its own and is a subreaper, as is the
// watcher, so that every process the module starts ends with the check.
#pragma once

#include <hashrun/digest_module.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// hashrun's message buffer, which DIGESTRESULT writes its text into.
constexpr std::size_t text_buffer_size = HASHRUN_TEXT_BUFFER_BYTES;

// The time one call into the module may take. One call handles at most
// 4096 bytes, well under a millisecond for any method on any machine; the
// rest is room for sanitizer builds, emulators and loaded machines.
constexpr unsigned default_time_limit = 10;
constexpr unsigned max_time_limit = 24 * 60 * 60;

// The most of the module's standard output that is kept; past it the
// module's writes fail (EFBIG), so a module that writes in a loop until the
// time limit cannot fill the machine's memory.
constexpr std::size_t max_module_output = 16 << 20;

// Writes all of `bytes` to `fd` in as few calls as it takes; a write that
// fails (a reader gone) drops the rest.
void write_all(int fd, const char* bytes, std::size_t count);

// What of the module runs.
enum class module_code : int {
  none = -1,
  init,          // DIGESTINIT
  update,        // DIGESTUPDATE
  result,        // DIGESTRESULT
  initialisers,  // the code the loader runs as it loads the module
  finalisers,    // the code the loader runs as it unloads it
  part_size,     // DIGESTPARTSIZE
  part,          // DIGESTPART, on one thread or several
  join,          // DIGESTJOIN
};

// "DIGESTINIT", "the module's initialiser", ...
const char* code_name(module_code code);

// The messages between the checker and the child: a kind and a payload
// length, 4 bytes each in the machine's byte order, then the payload.
enum class message_kind : std::uint32_t {
  // The checker's commands.
  load = 1,  // the path to load
  digest,    // the message's number, then the lengths of its consecutive pieces
  unload,
  part_size,     // the wanted size, 8 bytes
  digest_parts,  // the message's number, the part size (8 bytes), the parts
                 // taken by DIGESTUPDATE, the parts taken by DIGESTPART, how
                 // many DIGESTJOIN takes at a time, then the lengths of the
                 // consecutive pieces of the rest
  part_states,   // the message's number, the part size (8 bytes), the parts,
                 // the threads
  // The child's answers.
  loaded,    // "1" when all three entries were found, "0" when one was not,
             // then "1" when all three optional ones were, else "0"
  size,      // what DIGESTPARTSIZE gave, 8 bytes
  states,    // the parts' states, each HASHRUN_PART_STATE_BYTES, computed one
             // after another, then those each thread computed at once
  refused,   // the loader's reason
  text,      // the text buffer, all 4096 bytes, after DIGESTRESULT
  unloaded,
  // What a call did to the process, told before the call's answer: the
  // module_code of the call, and for a folder its path after the call.
  wrote_output,
  changed_folder,
  left_process,
};
constexpr std::size_t max_payload = 1 << 20;

struct message {
  message_kind kind{};
  std::string payload;
};

// Sends one message; false when the other end is gone.
bool send_message(int fd, message_kind kind, std::string_view payload = {});
// Reads one message, blocking; false at the end of the channel or on a
// message too long to be one.
bool read_message(int fd, message& m);

void append_u32(std::string& to, std::uint32_t value);
std::uint32_t read_u32(std::string_view from, std::size_t at);
void append_u64(std::string& to, std::uint64_t value);
std::uint64_t read_u64(std::string_view from, std::size_t at);

class module_watch {
 public:
  module_watch();
  ~module_watch();
  module_watch(const module_watch&) = delete;
  module_watch& operator=(const module_watch&) = delete;

  // False when the shared record, the text buffer or the output file could
  // not be made (errno says why).
  bool ready() const { return shared_ != nullptr && buffer_ != nullptr && output_fd_ >= 0; }

  // The 4096-byte text buffer, with an inaccessible page right after it: a
  // module that goes past the end is stopped at its first byte beyond.
  char* text_buffer() const { return buffer_; }

  // Starts a child that runs `serve` with its end of the channel; the child
  // ends when `serve` returns. False when it could not be started;
  // how_it_ended() then says why.
  bool start(unsigned time_limit, const std::function<void(int channel)>& serve);
  bool running() const { return child_ > 0; }

  // The checker's side of the channel: sends a command; then waits for the
  // child's next message, as long as the child shows progress within the
  // time limit. False when the child ended or was ended first; the child
  // is then gone, with every process of the module, and how_it_ended() says
  // what happened.
  bool send(message_kind kind, std::string_view payload = {});
  bool receive(message& m);

  // Ends the child, with every process of the module.
  void stop();

  // In the child: the module's code entered and left. leave() looks at
  // what the call did to the process and tells the checker.
  void enter(module_code code);
  void leave();

  // After receive() gave false: what ended the child, naming the module's
  // code it was in ("DIGESTRESULT ended the process with exit status 0").
  std::string how_it_ended() const;

  // What the module wrote to standard output over every child so far, up
  // to max_module_output bytes.
  std::string module_output() const;
  // Processes of the module that were still there when their child ended,
  // over every child so far (those the child ended itself are not counted).
  unsigned stray_processes() const { return stray_processes_; }

  struct shared_record;

 private:
  bool take_message(message& m);
  void drain();
  void end_child();
  void after_call(module_code code);

  shared_record* shared_ = nullptr;
  char* mapping_ = nullptr;  // the buffer's pages and the guard page
  std::size_t mapping_size_ = 0;
  char* buffer_ = nullptr;
  int output_fd_ = -1;  // the module's standard output, a memory file

  // The watcher's side.
  pid_t child_ = 0;
  int channel_ = -1;
  std::string inbox_;
  bool timed_out_ = false;
  bool garbled_ = false;
  unsigned time_limit_ = 0;
  int status_ = 0;       // as waitpid gives it
  int start_error_ = 0;  // errno of a failed socketpair or fork
  unsigned stray_processes_ = 0;
  std::vector<pid_t> inherited_children_;

  // The child's side.
  pid_t self_ = 0;
  int child_channel_ = -1;
  module_code in_code_ = module_code::none;
  int folder_fd_ = -1;
  dev_t folder_dev_ = 0;
  ino_t folder_ino_ = 0;
  long long output_size_ = 0;
  bool told_output_ = false, told_folder_ = false, told_process_ = false;
};
