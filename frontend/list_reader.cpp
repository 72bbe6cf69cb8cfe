#include "list_reader.hpp"

#include "file_input.hpp"

#include <cstring>

bool list_reader::open(const std::string& name, APIRET* code) {
  set_input_error(NO_ERROR);
  if (name == "-") {
    handle_ = 0;
    return true;
  }
  // Not a sequential open: the list is read in large blocks of its own and
  // leaves the read-ahead buffer to the files it names.
  handle_ = open_input_mode(name.c_str(), OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY);
  if (handle_ == 0) *code = input_error();
  return handle_ != 0;
}
void list_reader::close() {
  if (handle_ != 0) close_input(handle_);
}

bool list_reader::next(std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  bool any = false;
  std::uintmax_t length = 0;
  while (true) {
    if (length > longest_skip) {
      given_up_ = at_end_ = true;
      next_ = end_ = 0;
      return true;
    }
    if (next_ == end_) {
      if (at_end_) return any;
      // The cell is shared with the listed files' reads in between.
      set_input_error(NO_ERROR);
      ULONG got = read_input(buffer_, sizeof buffer_, handle_);
      if (got == 0) {
        at_end_ = true;
        error_ = input_error();
        if (error_ != NO_ERROR) return false;
        return any;
      }
      next_ = 0;
      end_ = got;
    }
    any = true;
    const char* start = buffer_ + next_;
    const void* stop = std::memchr(start, separator_, end_ - next_);
    std::size_t n = stop != nullptr ? static_cast<const char*>(stop) - start : end_ - next_;
    length += n;
    if (!too_long) {
      if (line.size() + n > longest_line) {
        too_long = true;
        line.clear();
        line.shrink_to_fit();
      } else {
        line.append(start, n);
      }
    }
    next_ += n;
    if (stop != nullptr) {
      ++next_;
      return true;
    }
  }
}
