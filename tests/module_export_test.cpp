// Every shipped module is named by the module name rule, records its name
// in lower case as its soname, exports exactly the three entries, and needs
// no C++ runtime library.
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct dynamic_info {
  std::string soname;
  std::set<std::string> exports;  // defined global or weak symbols
  std::vector<std::string> needed;  // DT_NEEDED libraries
};

template <typename T>
T at(const std::vector<char>& image, std::size_t offset) {
  if (offset + sizeof(T) > image.size()) throw std::runtime_error("truncated ELF file");
  T value;
  std::memcpy(&value, image.data() + offset, sizeof value);
  return value;
}

std::string string_at(const std::vector<char>& image, std::size_t offset) {
  if (offset >= image.size()) throw std::runtime_error("bad string offset");
  return std::string(image.data() + offset);
}

// The ELF types of one class; the module is read in this process's own byte
// order, which is that of the build it belongs to.
struct elf32 {
  using ehdr = Elf32_Ehdr;
  using shdr = Elf32_Shdr;
  using sym = Elf32_Sym;
  using dyn = Elf32_Dyn;
  static int bind(unsigned char info) { return ELF32_ST_BIND(info); }
};
struct elf64 {
  using ehdr = Elf64_Ehdr;
  using shdr = Elf64_Shdr;
  using sym = Elf64_Sym;
  using dyn = Elf64_Dyn;
  static int bind(unsigned char info) { return ELF64_ST_BIND(info); }
};

template <typename Elf>
dynamic_info read_dynamic_info(const std::vector<char>& image) {
  auto header = at<typename Elf::ehdr>(image, 0);
  dynamic_info info;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    auto section = at<typename Elf::shdr>(image, header.e_shoff + i * header.e_shentsize);
    if (section.sh_type != SHT_DYNSYM && section.sh_type != SHT_DYNAMIC) continue;
    auto strings =
        at<typename Elf::shdr>(image, header.e_shoff + section.sh_link * header.e_shentsize);
    if (section.sh_type == SHT_DYNSYM) {
      for (std::size_t s = 0; s < section.sh_size / sizeof(typename Elf::sym); ++s) {
        auto symbol = at<typename Elf::sym>(image, section.sh_offset + s * sizeof(typename Elf::sym));
        int binding = Elf::bind(symbol.st_info);
        if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0) continue;
        if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) continue;
        info.exports.insert(string_at(image, strings.sh_offset + symbol.st_name));
      }
    } else {
      for (std::size_t d = 0; d < section.sh_size / sizeof(typename Elf::dyn); ++d) {
        auto entry = at<typename Elf::dyn>(image, section.sh_offset + d * sizeof(typename Elf::dyn));
        if (entry.d_tag == DT_SONAME)
          info.soname = string_at(image, strings.sh_offset + entry.d_un.d_val);
        if (entry.d_tag == DT_NEEDED)
          info.needed.push_back(string_at(image, strings.sh_offset + entry.d_un.d_val));
      }
    }
  }
  return info;
}

// A module of this build: 64-bit or 32-bit ELF, as the build's processor is.
dynamic_info read_dynamic_info(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto ident = at<std::array<unsigned char, EI_NIDENT>>(image, 0);
  if (std::memcmp(ident.data(), ELFMAG, SELFMAG) != 0) throw std::runtime_error(path + " is no ELF file");
  constexpr unsigned char own_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  if (ident[EI_CLASS] != own_class)
    throw std::runtime_error(path + " is not of this build's ELF class");
  return own_class == ELFCLASS64 ? read_dynamic_info<elf64>(image) : read_dynamic_info<elf32>(image);
}

TEST(module_exports, shipped_modules_export_their_entries_under_their_recorded_name) {
  namespace fs = std::filesystem;
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(test_support::shipped_module_dir())) {
    std::string file = entry.path().filename().string();
    SCOPED_TRACE(file);
    ASSERT_EQ(file.front(), 'X');
    ASSERT_GE(file.size(), 5u);
    ASSERT_LE(file.size(), 12u);
    ASSERT_EQ(file.substr(file.size() - 4), ".DLL");
    for (char c : file) EXPECT_FALSE(c >= 'a' && c <= 'z');
    std::string soname = file.substr(0, file.size() - 4);
    for (auto& c : soname) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    auto info = read_dynamic_info(entry.path().string());
    EXPECT_EQ(info.soname, soname);
    // The methods whose digest is built from digests of parts also export
    // the three optional entries.
    std::set<std::string> entries{"DIGESTINIT", "DIGESTUPDATE", "DIGESTRESULT"};
    if (file == "XBLAKE3.DLL" || file == "XCRC32.DLL" || file == "XCRC32C.DLL")
      entries.insert({"DIGESTPARTSIZE", "DIGESTPART", "DIGESTJOIN"});
    EXPECT_EQ(info.exports, entries);
    // libstdc++ would come with a guarded static or a thrown exception, and
    // adds about 1.5 MiB of resident memory to every run.
    for (const auto& library : info.needed) {
      EXPECT_EQ(library.find("libstdc++"), std::string::npos) << library;
      EXPECT_EQ(library.find("libgcc_s"), std::string::npos) << library;
    }
    ++seen;
  }
  EXPECT_GE(seen, 1);
}

}  // namespace
