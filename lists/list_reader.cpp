/*
 * Splits a list into lines at separator_, reading it through one block buffer. After open, next is
 * called until it returns false; finish then closes the list and reports what next left in
 * given_up_ and error_. Only a read error makes finish return false.
 */
#include "list_reader.hpp"

#include "diagnostics.hpp"
#include "file_input.hpp"
#include "line_forms.hpp"

#include <cstring>

bool list_reader::open(const std::string& name, APIRET* code) {
  if (name == "-") {
    handle_ = 0;
    return true;
  }
  // Not a sequential open: the list is read in large blocks of its own and
  // leaves the read-ahead buffer to the files it names.
  handle_ = 0;
  const APIRET rc =
      open_input_file(name.c_str(), OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, &handle_);
  if (rc != NO_ERROR) *code = rc;
  return rc == NO_ERROR;
}
void list_reader::close() {
  // Handle 0 is standard input, which is not this reader's to close.
  if (handle_ != 0) close_input(handle_);
}

bool list_reader::finish(const std::string& shown, std::size_t number) {
  close();
  const std::string quoted = line_forms::quote_name(shown);
  if (given_up_)
    companion::diagnostic("%s: %zu: line too long; the rest of the list is not read\n",
                          quoted.c_str(), number);
  if (error_ != NO_ERROR) {
    companion::diagnostic("%s: %s\n", quoted.c_str(), companion::system_text(error_).c_str());
    return false;
  }
  return true;
}

bool list_reader::next(std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  bool any = false;
  std::uintmax_t length = 0;
  while (true) {
    // length counts the dropped bytes too. Giving up still hands out the cut line; the next call
    // finds the end and returns false.
    if (length > longest_skip && !read_past_) {
      given_up_ = at_end_ = true;
      next_ = end_ = 0;
      return true;
    }
    if (next_ == end_) {
      if (at_end_) return any;
      ULONG got = 0;
      const APIRET rc = read_input_block(handle_, buffer_, sizeof buffer_, &got);
      if (rc != NO_ERROR || got == 0) {
        at_end_ = true;
        error_ = rc;
        if (error_ != NO_ERROR) return false;
        // A last line without a separator counts: "a\nb" gives two lines, and so does "a\nb\n".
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
      // With a limit of 10, 8 bytes held and 5 more found, 2 are added and the rest skipped.
      if (line.size() + n > longest_line) {
        too_long = true;
        line.append(start, longest_line - line.size());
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
