#include "method_probe.hpp"

#include <cstring>

namespace companion {

bool bind_method(const char* method, bound_method& bound) {
  char module_name[module_name_size];
  char message[message_size];
  build_module_name(module_name, method);
  if (!bind_method_module(module_name, message, &bound.module, &bound.entries)) return false;
  std::memset(message, 0, message_size);
  unsigned char nothing[1] = {0};
  bound.entries.init();
  bound.entries.update(nothing, 0);
  bound.entries.result(message);
  // The empty message's text gives the digest's length; a module that
  // leaves no end in it is refused as hashrun refuses it.
  if (!digest_text_ends(message)) {
    report_unended_text(module_name);
    (void)DosFreeModule(bound.module);
    return false;
  }
  bound.digest_chars = std::strlen(message);
  return true;
}

}  // namespace companion
