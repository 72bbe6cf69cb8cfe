// Known-answer files: the Len / Msg / MD records of NIST CAVP byte-oriented
// response files (also used for the RFC 1321 and BLAKE2b data), and the
// Seed / COUNT / MD checkpoints of CAVP Monte Carlo files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

using bytes = std::vector<unsigned char>;

struct known_answer {
  bytes message;
  std::string digest;  // hexadecimal, upper case
};

// Every Len/Msg/MD record of a file. Len counts bits; "Len = 0" comes with
// "Msg = 00", so the message is cut to Len / 8 bytes.
std::vector<known_answer> read_known_answers(const std::string& path);

struct monte_test {
  bytes seed;
  std::vector<std::string> checkpoints;  // MD after each 1000 iterations, upper case
};

monte_test read_monte(const std::string& path);

bytes from_hex(std::string_view hex);
std::string to_upper_hex(const unsigned char* data, std::size_t n);
std::string to_upper(std::string text);

}  // namespace test_support
