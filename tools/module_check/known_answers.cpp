#include "known_answers.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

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
  for (unsigned long number = 1; std::getline(in, line); ++number) {
    if (!split_field(line, name, value)) continue;
    auto bad = [&](const char* what) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    if (name == "Len") {
      char* end = nullptr;
      record = {};
      record.bits = std::strtoul(value.c_str(), &end, 10);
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
  if (answers.empty()) {
    error = "no Len / Msg / MD records";
    return false;
  }
  return true;
}
