// A file name as a digest line carries it: written once here, for hashrun's
// result line and the companions' list lines alike.
#pragma once

#include <string>
#include <string_view>

// A name's bytes with each backslash doubled and each line feed and
// carriage return written as a backslash and 'n' or 'r': the name of a list
// or result line that begins with a backslash, as coreutils writes it.
std::string escape_name(std::string_view name);
