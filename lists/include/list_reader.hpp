// Lines of a list, read through the same file input as the files it names.
#pragma once

#include "method_module.hpp"
#include "native.hpp"
#include "os2.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

// The longest name a file can be opened by, in bytes, on this system.
using native::longest_name;
// A list line holding such a name escaped (each byte at most two), a digest
// text of any length a module may write, and the form's few characters
// around them. Of a longer line only this much, its head, is kept, and the
// rest read past, so that a list without line ends (/dev/zero) cannot fill
// memory; such a line names no file a system opens.
inline constexpr std::size_t longest_line = 2 * longest_name + message_size + 64;
// How far a line too long to be an entry is read in search of its end
// before the rest of the list is given up: a list is text, and a "line" of
// this size is a file that is no list, or one that never ends.
inline constexpr std::uintmax_t longest_skip = 256u << 20;

// Reads a list one line at a time; only the line being read is held.
class list_reader {
 public:
  // Opens `name` ("-": standard input); false, with the code, when it fails.
  bool open(const std::string& name, APIRET* code);
  void close();
  // Closes the list and reports how its reading ended, under the name
  // `shown`: a line with no end in sight (line `number`, the rest not
  // read), or a read error. False after a read error.
  bool finish(const std::string& shown, std::size_t number);

  // The next line without its line end; false at the end of the list or
  // when a read failed (read_error() then says which). A line longer than
  // longest_line comes back cut to its first longest_line bytes with
  // `too_long` set; one with no end within longest_skip ends the list, with
  // given_up() set.
  bool next(std::string& line, bool& too_long);
  APIRET read_error() const { return error_; }
  bool given_up() const { return given_up_; }

  // The separator of the lines: '\n', or NUL for lists of names.
  void set_separator(char c) { separator_ = c; }
  // A line of any length is read past, to its end, rather than given up
  // after longest_skip: for lists of names, where each name stands alone.
  void set_read_past_any_length() { read_past_ = true; }

 private:
  HFILE handle_ = 0;
  bool given_up_ = false;
  bool read_past_ = false;
  char separator_ = '\n';
  char buffer_[64 * 1024];
  std::size_t next_ = 0, end_ = 0;
  bool at_end_ = false;
  APIRET error_ = NO_ERROR;
};
