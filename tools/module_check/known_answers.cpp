/*
 * Parses known-answer records strictly, reporting the first fault with its line number. read_line
 * delivers lines of bounded length, split_field cuts them at '=', and read_known_answers fills one
 * record as Len, Msg and MD arrive in that order. Msg without a Len before it, or MD without a
 * Msg, is ignored like an unknown name. Records completed before a fault stay in the caller's
 * vector although the call returns false.
 */
#include "known_answers.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <string>

namespace {

// Gives 0 to 15 for a digit of either case and -1 for anything else, which the callers test as a
// negative value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "Name = value" with blanks around, or false.
bool split_field(const std::string& line, std::string& name, std::string& value) {
  auto equals = line.find('=');
  if (equals == std::string::npos) return false;
  auto trim = [](std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
  };
  name = trim(line.substr(0, equals));
  value = trim(line.substr(equals + 1));
  return true;
}

// The longest line taken: the CAVP files' longest runs to some 200 KiB, and
// a file with no line end (a device, say) must end in an error, not in all
// the memory there is.
constexpr std::size_t max_line = 16 << 20;

// The next line, without its end; false at the end of the input or, with
// `too_long` set, at a line longer than max_line.
bool read_line(std::istream& in, std::string& line, bool& too_long) {
  line.clear();
  // Taking single characters from the stream buffer lets the length be checked as the line grows,
  // which std::getline into a string would not do.
  std::streambuf* bytes = in.rdbuf();
  for (int c = bytes->sbumpc(); c != std::char_traits<char>::eof(); c = bytes->sbumpc()) {
    if (c == '\n') return true;
    // Tested before the character is added, so a line of exactly max_line characters still passes
    // if its end follows.
    if (line.size() == max_line) {
      too_long = true;
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  // A last line without a line end still counts. A blank line has already returned true above, so
  // it does not look like the end of the input.
  return !line.empty();
}

}  // namespace

bool read_known_answers(const std::string& path, std::vector<known_answer>& answers,
                        std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  known_answer record{};
  bool have_len = false, have_msg = false;
  std::string line, name, value;
  bool too_long = false;
  unsigned long number = 1;
  for (; read_line(in, line, too_long); ++number) {
    if (!split_field(line, name, value)) continue;
    // Returns false itself, so that a caller can set the error and leave in one statement.
    auto bad = [&](const char* what) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    if (name == "Len") {
      char* end = nullptr;
      // Drops an unfinished record with its message bytes; the Msg digits below are appended to
      // what is there.
      record = {};
      record.bits = std::strtoul(value.c_str(), &end, 10);
      // strtoul stops at the first character it cannot use, so "12x" leaves end at 'x'. Empty text
      // would leave it at the NUL and needs its own test.
      if (value.empty() || *end != '\0') return bad("Len is not a number");
      if (record.bits % 8 != 0) return bad("Len is not a whole number of bytes");
      have_len = true;
      have_msg = false;
    } else if (name == "Msg" && have_len) {
      if (value.size() % 2 != 0) return bad("Msg has an odd number of digits");
      for (std::size_t i = 0; i < value.size(); i += 2) {
        int high = hex_value(value[i]), low = hex_value(value[i + 1]);
        if (high < 0 || low < 0) return bad("Msg is not hexadecimal");
        record.message.push_back(static_cast<unsigned char>(high << 4 | low));
      }
      // Must come before the resize, which would fill a short message with zero bytes. With Len =
      // 16, three bytes of Msg are cut to two.
      if (record.message.size() < record.bits / 8) return bad("Msg is shorter than Len");
      record.message.resize(record.bits / 8);
      have_msg = true;
    } else if (name == "MD" && have_msg) {
      for (char& c : value) {
        if (hex_value(c) < 0) return bad("MD is not hexadecimal");
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      record.digest = value;
      answers.push_back(record);
      have_len = have_msg = false;
    }
  }
  // An overlong line ends the loop just as the end of the input does, so it is told apart here.
  // The loop has not yet stepped the number, which is therefore that of the overlong line.
  if (too_long) {
    error = "line " + std::to_string(number) + ": longer than " +
            std::to_string(max_line >> 20) + " MiB";
    return false;
  }
  // Looks at the caller's vector, so it detects a file without records only if that vector came in
  // empty.
  if (answers.empty()) {
    error = "no Len / Msg / MD records";
    return false;
  }
  return true;
}
