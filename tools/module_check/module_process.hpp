// The child process that a module's code runs in, and its watcher.
//
// The checker forks; the child loads the module and calls it, telling the
// watch, through memory the two processes share, which check it is in and
// which of the module's code it is running. The watcher forwards the lines
// the child sends and, when the child ends before its checks are done,
// says what ended it: an exit, a signal, the text buffer overrun, or the
// time limit. The module can scribble over the shared record, which only
// makes the account of its own failure worse; the verdict itself (that the
// child did not finish) does not depend on it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

// hashrun's message buffer, which DIGESTRESULT writes its text into.
constexpr std::size_t text_buffer_size = 4096;

// The time one call into the module may take. One call handles at most
// 4096 bytes, well under a millisecond for any method on any machine; the
// rest is room for sanitizer builds, emulators and loaded machines.
constexpr unsigned default_time_limit = 10;
constexpr unsigned max_time_limit = 24 * 60 * 60;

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
};

class module_watch {
 public:
  module_watch();
  ~module_watch();
  module_watch(const module_watch&) = delete;
  module_watch& operator=(const module_watch&) = delete;

  // False when the shared record or the text buffer could not be mapped
  // (errno says why).
  bool ready() const { return shared_ != nullptr && buffer_ != nullptr; }

  // The 4096-byte text buffer, with an inaccessible page right after it: a
  // module that goes past the end is stopped at its first byte beyond.
  char* text_buffer() const { return buffer_; }

  // In the child: the check now under way, and the module's code entered
  // and left.
  void begin_check(std::string_view check);
  void enter(module_code code);
  void leave();

  // Runs `checks` in a child process, handing it the write end of the pipe
  // its report lines go to, and forwards those lines to standard output as
  // they come. Returns what `checks` returned when the child finished, or -1
  // when it did not; how_it_ended() then says why.
  int run(unsigned time_limit, const std::function<int(int line_fd)>& checks);

  // Empty when the child finished its checks; otherwise what ended it,
  // naming the module's code it was in ("DIGESTRESULT ended the process
  // with exit status 0").
  std::string how_it_ended() const;
  // The check the child was in when it ended.
  std::string check_under_way() const;

  struct shared_record;

 private:
  shared_record* shared_ = nullptr;
  char* mapping_ = nullptr;  // the buffer's pages and the guard page
  std::size_t mapping_size_ = 0;
  char* buffer_ = nullptr;
  bool finished_ = false;
  bool timed_out_ = false;
  unsigned time_limit_ = 0;
  int status_ = 0;  // as waitpid gives it
  int start_error_ = 0;  // errno of a failed pipe or fork
};
