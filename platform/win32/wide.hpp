// UTF-8, the text of the front end, and UTF-16, the text of Win32's W
// calls. The front end sees arguments, file names and message texts as
// UTF-8 alone; only the Win32 platform files convert.
#pragma once

#include <string>
#include <string_view>

// An empty result for text that is not valid in its encoding: a name that
// cannot be converted names no file.
std::wstring wide_of(std::string_view utf8);
std::string utf8_of(std::wstring_view wide);
