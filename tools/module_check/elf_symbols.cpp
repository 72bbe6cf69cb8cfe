/*
 * Reads a whole ELF file into memory and collects its exported symbols and soname without loading
 * it. The ELF header leads to the section headers, and these to the dynamic symbol table and the
 * dynamic section, whose names lie in a linked string table. Offsets taken from the file go
 * through image, which checks them against the file's size. A bad header or cut-off section
 * headers fail the call, but an unreadable symbol or dynamic entry only ends the walk of its
 * section.
 */
#include "elf_symbols.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <link.h>  // ElfW: the ELF types of the class this program was built for

namespace {

using Ehdr = ElfW(Ehdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);
using Dyn = ElfW(Dyn);

// A bounds-checked view of the file's bytes.
struct image {
  std::vector<char> bytes;

  template <typename T>
  bool read(std::size_t offset, T& out) const {
    // The offset is compared first so that the subtraction cannot wrap; offset + sizeof(T) could
    // overflow with a huge offset from the file.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    // Copied rather than cast, since the offset need not be aligned for T.
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
  }
  // The NUL-terminated name at `offset` of the string table `table`.
  std::string name(const Shdr& table, std::size_t offset) const {
    if (offset >= table.sh_size || table.sh_offset > bytes.size()) return {};
    std::size_t start = table.sh_offset + offset;
    // The scan also stops at the end of the table or file, so a name without a NUL is cut there.
    std::size_t end = start;
    while (end < bytes.size() && end < table.sh_offset + table.sh_size && bytes[end] != '\0') ++end;
    return std::string(bytes.data() + start, end - start);
  }
};

}  // namespace

bool read_module_file_info(const std::string& path, module_file_info& info, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  image file{std::vector<char>(std::istreambuf_iterator<char>(in), {})};
  Ehdr header;
  if (!file.read(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    error = "not an ELF file";
    return false;
  }
  // The ElfW types have this program's own word size, and the other class lays out its headers
  // differently.
  if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32)) {
    error = "an ELF file of the other word size";
    return false;
  }
  std::vector<Shdr> sections(header.e_shnum);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!file.read(header.e_shoff + i * sizeof(Shdr), sections[i])) {
      error = "its section headers are cut short";
      return false;
    }
  }
  // For both section types handled below, sh_link is the index of the string table; an index out
  // of range gives null and the section is skipped.
  auto linked_table = [&](const Shdr& section) -> const Shdr* {
    return section.sh_link < sections.size() ? &sections[section.sh_link] : nullptr;
  };
  for (const Shdr& section : sections) {
    const Shdr* strings = linked_table(section);
    if (strings == nullptr) continue;
    if (section.sh_type == SHT_DYNSYM) {
      // Entry 0 is the reserved null symbol. With 24-byte entries, a section of 72 bytes gives the
      // symbols at 24 and 48.
      for (std::size_t at = sizeof(Sym); at + sizeof(Sym) <= section.sh_size; at += sizeof(Sym)) {
        Sym symbol;
        if (!file.read(section.sh_offset + at, symbol)) break;
        int binding = ELF64_ST_BIND(symbol.st_info);
        int type = ELF64_ST_TYPE(symbol.st_info);
        int visibility = ELF64_ST_VISIBILITY(symbol.st_other);
        if (symbol.st_shndx == SHN_UNDEF || type == STT_SECTION || type == STT_FILE) continue;
        if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) continue;
        if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) continue;
        info.exports.push_back({file.name(*strings, symbol.st_name),
                                type == STT_FUNC || type == STT_GNU_IFUNC});
      }
    } else if (section.sh_type == SHT_DYNAMIC) {
      for (std::size_t at = 0; at + sizeof(Dyn) <= section.sh_size; at += sizeof(Dyn)) {
        Dyn entry;
        // DT_NULL ends the dynamic array, even if the section has room for more entries.
        if (!file.read(section.sh_offset + at, entry) || entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_SONAME) info.soname = file.name(*strings, entry.d_un.d_val);
      }
    }
  }
  return true;
}
