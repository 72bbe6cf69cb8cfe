// Known answers in the Len / Msg / MD form of NIST CAVP response files:
// "Len = <bits>", "Msg = <hex>", "MD = <hex>", one record per message, other
// lines ignored. "Len = 0" comes with "Msg = 00", so the message is Len / 8
// bytes of Msg.
#pragma once

#include <string>
#include <vector>

struct known_answer {
  unsigned long bits;
  std::vector<unsigned char> message;
  std::string digest;  // upper-case hexadecimal
};

// Reads `path`; on failure returns false with the reason in `error`.
bool read_known_answers(const std::string& path, std::vector<known_answer>& answers,
                        std::string& error);
