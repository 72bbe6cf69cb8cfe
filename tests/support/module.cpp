/*
 * Loads a digest module into the test process and drives its exported entries directly, through
 * LoadLibraryExW on Windows and dlopen elsewhere. The constructor resolves the entries into
 * function pointers, and the digest routines then call them in the order init, update, result.
 * Those entries take no context argument, so the running digest belongs to the module and one
 * message must be finished before the next begins. The destructor unloads the library, after which
 * the pointers must not be called.
 */
#include "module.hpp"

#include "program.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <stdexcept>

namespace test_support {

#if defined(_WIN32)
loaded_module::loaded_module(const std::string& file, bool is_path) {
  std::string path = is_path ? file : shipped_module_dir() + "\\" + file;
  const std::wstring wide(path.begin(), path.end());  // the build's paths are ASCII
  auto module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr)
    throw std::runtime_error("cannot load " + path + ": error " + std::to_string(GetLastError()));
  handle_ = module;
  init = reinterpret_cast<init_entry>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DIGESTINIT")));
  update = reinterpret_cast<update_entry>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DIGESTUPDATE")));
  result = reinterpret_cast<result_entry>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DIGESTRESULT")));
  if (!init || !update || !result) throw std::runtime_error(path + " lacks an entry");
  // The part entries are optional: a failed lookup just leaves its pointer null, which has_parts()
  // tests for.
  part_size = reinterpret_cast<decltype(part_size)>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DIGESTPARTSIZE")));
  part = reinterpret_cast<decltype(part)>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DIGESTPART")));
  join = reinterpret_cast<decltype(join)>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DIGESTJOIN")));
}

loaded_module::~loaded_module() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}
#else
loaded_module::loaded_module(const std::string& file, bool is_path) {
  std::string path = is_path ? file : shipped_module_dir() + "/" + file;
  // RTLD_NOW makes an unresolved symbol fail here rather than at a first call, and RTLD_LOCAL
  // keeps one module's entry names from serving another's symbol lookups.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
  init = reinterpret_cast<init_entry>(dlsym(handle_, "DIGESTINIT"));
  update = reinterpret_cast<update_entry>(dlsym(handle_, "DIGESTUPDATE"));
  result = reinterpret_cast<result_entry>(dlsym(handle_, "DIGESTRESULT"));
  if (!init || !update || !result) throw std::runtime_error(path + " lacks an entry");
  part_size = reinterpret_cast<decltype(part_size)>(dlsym(handle_, "DIGESTPARTSIZE"));
  part = reinterpret_cast<decltype(part)>(dlsym(handle_, "DIGESTPART"));
  join = reinterpret_cast<decltype(join)>(dlsym(handle_, "DIGESTJOIN"));
}

loaded_module::~loaded_module() {
  if (handle_ != nullptr) dlclose(handle_);
}
#endif

std::string loaded_module::result_text() const {
  char text[4096];
  // Zeroed so that a short text ends in a NUL even if the entry writes none.
  std::memset(text, 0, sizeof text);
  result(text);
  return std::string(text);
}

std::string loaded_module::digest(const bytes& message, std::size_t piece) const {
  init();
  // With 10 bytes and a piece of 4 the updates get 4, 4 and 2 bytes; an empty message gets no
  // update at all.
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    update(message.data() + at,
           static_cast<std::uint32_t>(std::min(piece, message.size() - at)));
  return result_text();
}

// `piece` must be above 0: an empty buffer makes fread return 0 at once, as at the end of the
// file.
std::string loaded_module::digest_file(const std::string& path, std::size_t piece) const {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::vector<unsigned char> buffer(piece);
  init();
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
    update(buffer.data(), static_cast<std::uint32_t>(got));
  // Read before fclose, since the stream's error flag is gone afterwards.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? std::string() : result_text();
}

std::string module_file(const std::string& method) {
  std::string name(1, 'X');
  // At most seven characters follow the X, for a base name of eight: "sha3-256" gives
  // "XSHA3-25.DLL".
  name.append(method, 0, 7);
  name.append(".DLL");
  for (auto& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

}  // namespace test_support
