// Binding a method module for the companions, which also need the length of
// its digest text: the module does not state it, so the text it writes for
// the empty message tells.
#pragma once

#include "method_module.hpp"
#include "os2.hpp"

#include <cstddef>

namespace companion {

struct bound_method {
  HMODULE module = nullptr;
  method_entries entries{};
  std::size_t digest_chars = 0;
};
// Builds the module name from `method` and binds it as hashrun does; false
// after hashrun's report of the failure.
bool bind_method(const char* method, bound_method& bound);

}  // namespace companion
