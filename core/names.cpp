/*
 * Keeps a name on one line by escaping it bytewise.
 */
#include "names.hpp"

std::string escape_name(std::string_view name) {
  std::string out;
  // Room for two escapes before regrowth.
  out.reserve(name.size() + 2);
  for (char c : name) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}
