#include "method_module.hpp"

#include "file_input.hpp"
#include "message.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t method_name_chars = 7;

// The entry cells: zero until resolved, read only after all three are.
PFN entry_init = nullptr;
PFN entry_update = nullptr;
PFN entry_result = nullptr;

// Fills the read block from a named file. A file that is not a regular file
// (a pipe, a device, /dev/stdin) may deliver short reads before its end, so
// the block is read until it is full, a read delivers nothing, or a read
// fails; taking the first short read as the end would digest a truncated
// file. On a regular file the first read already fills the block.
ULONG fill_block(unsigned char* block, HFILE handle) {
  ULONG have = 0;
  while (have < block_size) {
    ULONG got = read_input(block + have, block_size - have, handle);
    if (got == 0) break;
    have += got;
  }
  return have;
}

}  // namespace

void ascii_upper(char* text) {
  for (; *text != '\0'; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

void ascii_lower(char* text) {
  for (; *text != '\0'; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

void build_module_name(char* name, const char* method) {
  std::memset(name, 0, module_name_size);
  name[0] = 'X';
  std::size_t n = 0;
  while (n < method_name_chars && method[n] != '\0') {
    name[1 + n] = method[n];
    ++n;
  }
  std::memcpy(name + 1 + n, ".DLL", 4);
  ascii_upper(name);
}

void report(APIRET code, const char* subject, char* message, const char* numeric_form,
            bool numeric_has_subject) {
  if (lookup_message(code, message, message_size) == 0) {
    std::fprintf(stderr, "%s %s", subject, message);
  } else if (numeric_has_subject) {
    std::fprintf(stderr, numeric_form, subject, static_cast<long>(code));
  } else {
    std::fprintf(stderr, numeric_form, static_cast<long>(code));
  }
}

bool bind_method_module(const char* module_name, char* message, HMODULE* module,
                        method_entries* entries) {
  APIRET rc = DosLoadModule(message, message_size, module_name, module);
  if (rc != NO_ERROR) {
    report(rc, module_name, message, "%s Error: %ld\n", true);
    return false;
  }
  static constexpr const char* entry_names[] = {"DIGESTINIT", "DIGESTUPDATE", "DIGESTRESULT"};
  PFN* const entry_cells[] = {&entry_init, &entry_update, &entry_result};
  for (int i = 0; i < 3; ++i) {
    rc = DosQueryProcAddr(*module, 0, entry_names[i], entry_cells[i]);
    if (rc != NO_ERROR) {
      report(rc, module_name, message, "DLL Entry error number = %ld\n", false);
      (void)DosFreeModule(*module);
      return false;
    }
  }
  entries->init = reinterpret_cast<digest_init_entry>(entry_init);
  entries->update = reinterpret_cast<digest_update_entry>(entry_update);
  entries->result = reinterpret_cast<digest_result_entry>(entry_result);
  return true;
}

bool digest_text_ends(const char* message) {
  return std::memchr(message, '\0', message_size) != nullptr;
}

void report_unended_text(const char* module_name) {
  std::fprintf(stderr, "%s Digest text not terminated within %u bytes\n", module_name,
               static_cast<unsigned>(message_size));
}

APIRET digest_input_file(HFILE input, const method_entries& entries, unsigned char* block,
                         char* message) {
  entries.init();
  ULONG count;
  while ((count = fill_block(block, input)) == block_size) entries.update(block, block_size);
  APIRET file_rc = input_error();
  if (file_rc != NO_ERROR) return file_rc;
  entries.update(block, count);
  entries.result(message);
  return NO_ERROR;
}
