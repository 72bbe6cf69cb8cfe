#include "memory_exhausted.hpp"

#include <cstdio>
#include <cstring>
#include <new>

#ifdef _WIN32
#include <io.h>
#include <stdlib.h>
#else
#include <unistd.h>
#endif

namespace {

const char* name_in_message = "hashrun";

// A new handler rather than a catch of std::bad_alloc around main: it runs
// at the failed allocation itself, in a destructor or a noexcept function
// as well (where a bad_alloc would end in std::terminate), in every thread
// and in every worker process. It allocates nothing: the line is put
// together on the stack and written with one system call, and the process
// ends without running destructors over state that was half changed.
[[noreturn]] void memory_exhausted() {
  std::fflush(stdout);
  static constexpr char words[] = ": memory exhausted\n";
  char line[256];
  std::size_t name_size = std::strlen(name_in_message);
  if (name_size > sizeof line - sizeof words) name_size = sizeof line - sizeof words;
  std::memcpy(line, name_in_message, name_size);
  std::memcpy(line + name_size, words, sizeof words - 1);
  const std::size_t size = name_size + sizeof words - 1;
#ifdef _WIN32
  (void)_write(2, line, static_cast<unsigned>(size));
  _exit(1);
#else
  (void)!write(STDERR_FILENO, line, size);
  _exit(1);
#endif
}

}  // namespace

void end_when_memory_exhausted(const char* program_name) {
  name_in_message = program_name;
  std::set_new_handler(memory_exhausted);
}
