#include "method_module.hpp"

#include "file_input.hpp"
#include "message.hpp"
#include "part_digest.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t method_name_chars = 7;

// Fills `buffer` from a named file. A file that is not a regular file (a
// pipe, a device, /dev/stdin) may deliver short reads before its end, so the
// buffer is read until it is full, a read delivers nothing, or a read fails;
// taking the first short read as the end would digest a truncated file. On a
// regular file the first read already fills the buffer. `*have` is the bytes
// read, those before a failure included.
APIRET fill_buffer(read_buffer buffer, HFILE handle, ULONG* have) {
  *have = 0;
  while (*have < read_buffer_size) {
    ULONG got = 0;
    APIRET rc =
        read_input_block(handle, buffer.data() + *have, read_buffer_size - *have, &got);
    if (rc != NO_ERROR) return rc;
    if (got == 0) break;
    *have += got;
  }
  return NO_ERROR;
}

// The system's text for `code` into `message`, written after `subject`;
// false when there is none and the caller writes its numeric form.
bool report_system_text(APIRET code, const char* subject, message_buffer message) {
  if (lookup_message(code, message.data(), static_cast<ULONG>(message.size())) != 0) return false;
  std::fprintf(stderr, "%s %s", subject, message.data());
  return true;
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

void report_module_failure(APIRET code, const char* module_name, message_buffer message) {
  if (!report_system_text(code, module_name, message))
    std::fprintf(stderr, "%s Error: %ld\n", module_name, static_cast<long>(code));
}

void report_entry_failure(APIRET code, const char* module_name, message_buffer message) {
  if (!report_system_text(code, module_name, message))
    std::fprintf(stderr, "DLL Entry error number = %ld\n", static_cast<long>(code));
}

void report_file_failure(APIRET code, const char* subject, message_buffer message) {
  if (!report_system_text(code, subject, message))
    std::fprintf(stderr, "File error: %ld\n", static_cast<long>(code));
}

bool bind_method_module(const char* module_name, message_buffer message, HMODULE* module,
                        method_entries* entries) {
  APIRET rc = DosLoadModule(message.data(), static_cast<ULONG>(message.size()), module_name,
                            module);
  if (rc != NO_ERROR) {
    report_module_failure(rc, module_name, message);
    return false;
  }
  static constexpr const char* entry_names[] = {HASHRUN_ENTRY_INIT, HASHRUN_ENTRY_UPDATE,
                                                HASHRUN_ENTRY_RESULT};
  PFN found[3] = {};
  for (int i = 0; i < 3; ++i) {
    rc = DosQueryProcAddr(*module, 0, entry_names[i], &found[i]);
    if (rc != NO_ERROR) {
      report_entry_failure(rc, module_name, message);
      (void)DosFreeModule(*module);
      return false;
    }
  }
  entries->init = reinterpret_cast<digest_init_entry>(found[0]);
  entries->update = reinterpret_cast<digest_update_entry>(found[1]);
  entries->result = reinterpret_cast<digest_result_entry>(found[2]);
  entries->parts = bind_part_entries(*module);
  return true;
}

bool digest_text_ends(const char* message) {
  return std::memchr(message, '\0', message_size) != nullptr;
}

void report_unended_text(const char* module_name) {
  std::fprintf(stderr, "%s Digest text not terminated within %u bytes\n", module_name,
               static_cast<unsigned>(message_size));
}

APIRET digest_input_file(HFILE input, const method_entries& entries, read_buffer buffer,
                         message_buffer message, const read_watch* watch) {
  return digest_input_file_each(input, std::span<const method_entries>(&entries, 1), buffer,
                                std::span<char>(message.data(), message.size()), watch);
}

APIRET digest_input_file_each(HFILE input, std::span<const method_entries> entries,
                              read_buffer buffer, std::span<char> messages,
                              const read_watch* watch) {
  for (const method_entries& e : entries) e.init();
  std::uint64_t read = 0;
  while (true) {
    ULONG have = 0;
    const APIRET rc = fill_buffer(buffer, input, &have);
    // The full blocks read before a failure reach the module before the
    // failure is returned, so that the calls a module sees depend on the
    // bytes alone and never on the size of the reads.
    ULONG at = 0;
    for (; have - at >= block_size; at += block_size)
      for (const method_entries& e : entries) e.update(buffer.data() + at, block_size);
    if (rc != NO_ERROR) return rc;
    read += have;
    if (have < read_buffer_size) {
      // The end: the short last block, of 0 bytes after a last full one.
      for (const method_entries& e : entries) e.update(buffer.data() + at, have - at);
      if (watch != nullptr) watch->read(watch->context, read);
      break;
    }
    if (watch != nullptr) watch->read(watch->context, read);
  }
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i].result(messages.data() + i * message_size);
  return NO_ERROR;
}
