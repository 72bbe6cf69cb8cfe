// A method module loaded straight from its file, for driving its entries.
#pragma once

#include "vectors.hpp"

#include <cstdint>
#include <string>

namespace test_support {

class loaded_module {
 public:
  using init_entry = std::int32_t (*)();
  using update_entry = std::int32_t (*)(const unsigned char*, std::uint32_t);
  using result_entry = std::int32_t (*)(char*);

  // Loads "<shipped module folder>/<file>", e.g. "XMD5.DLL", or, when
  // `is_path` is set, the module file at the path `file`.
  explicit loaded_module(const std::string& file, bool is_path = false);
  ~loaded_module();
  loaded_module(const loaded_module&) = delete;
  loaded_module& operator=(const loaded_module&) = delete;

  init_entry init = nullptr;
  update_entry update = nullptr;
  result_entry result = nullptr;
  // The optional entries, each null where the module does not export it.
  std::uint64_t (*part_size)(std::uint64_t wanted) = nullptr;
  std::int32_t (*part)(const unsigned char* bytes, std::uint64_t count, std::uint64_t offset,
                       unsigned char* state) = nullptr;
  std::int32_t (*join)(const unsigned char* states, std::uint32_t n,
                       std::uint64_t part_bytes) = nullptr;
  bool has_parts() const { return part_size && part && join; }

  // DIGESTRESULT into a fresh buffer: the text up to its NUL.
  std::string result_text() const;
  // DIGESTINIT, one DIGESTUPDATE per `piece` bytes (all at once when 0),
  // DIGESTRESULT.
  std::string digest(const bytes& message, std::size_t piece = 0) const;
  // The same over the file at `path`, read `piece` bytes at a time: empty
  // where the file cannot be read.
  std::string digest_file(const std::string& path, std::size_t piece) const;

 private:
  void* handle_ = nullptr;
};

// The module file name for a method, by hashrun's rule: md5 -> XMD5.DLL.
std::string module_file(const std::string& method);

}  // namespace test_support
