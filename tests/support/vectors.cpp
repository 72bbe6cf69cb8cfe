/*
 * Turns test data files into bytes and upper-case hexadecimal text, one line at a time. Both
 * readers open the file through open_data, which throws when that fails, and offer each line to
 * field by name; a line that matches no name is skipped. read_known_answers carries length and
 * message forward until an MD line completes the record, while read_monte gathers seed and digests
 * as it meets them.
 */
#include "vectors.hpp"

#include <cctype>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

// "Name = value" -> value, for the given name; empty otherwise.
bool field(const std::string& line, std::string_view name, std::string& value) {
  if (line.compare(0, name.size(), name) != 0) return false;
  auto eq = line.find('=', name.size());
  if (eq == std::string::npos) return false;
  // Only blanks may stand between the name and '=': for "MD", the line "MDx = 1" is refused, as
  // its first non-blank after the name is at 2 and '=' is at 4.
  if (line.find_first_not_of(" \t", name.size()) != eq) return false;
  auto start = line.find_first_not_of(" \t", eq + 1);
  auto end = line.find_last_not_of(" \t\r");
  value = start == std::string::npos ? std::string() : line.substr(start, end - start + 1);
  return true;
}

std::ifstream open_data(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  return in;
}

}  // namespace

bytes from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex length");
  auto nibble = [](char c) -> unsigned {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    throw std::runtime_error("bad hex digit");
  };
  bytes out(hex.size() / 2);
  // The high digit comes first: "bD" gives 11 << 4 | 13 = 189.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<unsigned char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return out;
}

std::string to_upper_hex(const unsigned char* data, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string to_upper(std::string text) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<known_answer> read_known_answers(const std::string& path) {
  auto in = open_data(path);
  std::vector<known_answer> out;
  std::string line, value;
  // -1 means that no Len is pending, so an MD line without its own Len adds no record.
  long bits = -1;
  bytes message;
  while (std::getline(in, line)) {
    if (field(line, "Len", value)) {
      bits = std::stol(value);
    } else if (field(line, "Msg", value)) {
      message = from_hex(value);
    } else if (field(line, "MD", value) && bits >= 0) {
      if (bits % 8 != 0) throw std::runtime_error("bit-oriented record in " + path);
      message.resize(static_cast<std::size_t>(bits / 8));
      out.push_back({message, to_upper(value)});
      bits = -1;
    }
  }
  return out;
}

monte_test read_monte(const std::string& path) {
  auto in = open_data(path);
  monte_test out;
  std::string line, value;
  while (std::getline(in, line)) {
    if (field(line, "Seed", value))
      out.seed = from_hex(value);
    else if (field(line, "MD", value))
      out.checkpoints.push_back(to_upper(value));
  }
  return out;
}

}  // namespace test_support
