// What hashrun and hashrun-check share of a run: the module name built from
// the method name, loading the module and binding its three entries, digesting
// one opened file through them, and the failure reports with the system's
// text. Both programs go through these, so a module that one loads the other
// loads, and a file that one reads the other reads the same way.
#pragma once

#include "os2.hpp"

#include <hashrun/digest_module.h>

#include <cstddef>
#include <cstdint>
#include <span>

// The three entries of a method module, called with the C calling convention,
// and the sizes of the caller's buffers: the module contract's.
using digest_init_entry = hashrun_digest_init;
using digest_update_entry = hashrun_digest_update;
using digest_result_entry = hashrun_digest_result;

inline constexpr ULONG block_size = HASHRUN_BLOCK_BYTES;
inline constexpr ULONG message_size = HASHRUN_TEXT_BUFFER_BYTES;
// "X", at most 7 characters of the method name, ".DLL" and a NUL.
inline constexpr std::size_t module_name_size = 16;

// The read block handed to DIGESTUPDATE, and the message buffer that
// DIGESTRESULT writes its text into and the reports use for the system's
// texts.
using read_block = std::span<unsigned char, block_size>;
using message_buffer = std::span<char, message_size>;

// The optional entries that digest aligned parts of a message and join
// them into the context (digest_module.h): all three bound, or none.
struct part_entries {
  hashrun_digest_part_size part_size = nullptr;
  hashrun_digest_part part = nullptr;
  hashrun_digest_join join = nullptr;
  bool bound() const { return part_size != nullptr && part != nullptr && join != nullptr; }
};

// The buffer a file is read into by digest_input_file: a whole number of
// read blocks, filled by one DosRead and handed to DIGESTUPDATE block by
// block where it lies, so no byte is copied after the system's read. Past
// 64 KiB a larger read is no faster, and the buffer should stay in the L2
// cache between the system's write and the module's read of it (figures in
// docs/performance.md). It is as large as the platform's read-ahead buffer,
// so the reads go straight into it and never through that one.
inline constexpr ULONG read_buffer_blocks = 16;
inline constexpr ULONG read_buffer_size = read_buffer_blocks * block_size;
using read_buffer = std::span<unsigned char, read_buffer_size>;

struct method_entries {
  digest_init_entry init;
  digest_update_entry update;
  digest_result_entry result;
  part_entries parts{};
};

void ascii_upper(char* text);
void ascii_lower(char* text);

// "X", the first 7 characters of the method name, ".DLL", in ASCII upper case,
// into `name` (module_name_size bytes).
void build_module_name(char* name, const char* method);

// The failure reports, on standard error: the subject, a blank and the
// system's text for `code` when there is one (`message` holds it meanwhile);
// otherwise each report's own numeric form, given beside it.
//
// "XMD5.DLL Error: 4000": the module did not load.
void report_module_failure(APIRET code, const char* module_name, message_buffer message);
// "DLL Entry error number = 4000": the module lacks an entry.
void report_entry_failure(APIRET code, const char* module_name, message_buffer message);
// "File error: 4000": the file, or standard output, failed.
void report_file_failure(APIRET code, const char* subject, message_buffer message);

// Loads the module `module_name` and resolves DIGESTINIT, DIGESTUPDATE and
// DIGESTRESULT in that order, then the optional part entries, kept only when
// the module has all three of them. On a failure it reports it, frees a loaded
// module, and returns false; `message` is then used.
bool bind_method_module(const char* module_name, message_buffer message, HMODULE* module,
                        method_entries* entries);

// Whether the digest text in `message` ends within the buffer. A module that
// fills it to the last byte without a NUL has failed: its text cannot be
// printed without reading past the buffer.
bool digest_text_ends(const char* message);

// Reports that the module `module_name` gave a text with no end.
void report_unended_text(const char* module_name);

// Digests the opened file `input` through the entries: DIGESTINIT, a
// DIGESTUPDATE for each full block, one for the short last block (possibly of
// 0 bytes), then DIGESTRESULT into `message`. The calls depend on the bytes
// alone, never on how the reads delivered them. Returns NO_ERROR, or the
// return code of the read that failed, in which case every full block read
// before the failure has reached the module, and neither the bytes after the
// last of them nor DIGESTRESULT.
//
// `watch`, when not null, is told after each read and after the last one
// how many bytes of the file have been read so far (for a progress
// display): its last count is the file's length.
struct read_watch {
  void (*read)(void* context, std::uint64_t bytes);
  void* context;
};
APIRET digest_input_file(HFILE input, const method_entries& entries, read_buffer buffer,
                         message_buffer message, const read_watch* watch = nullptr);

// The same for several methods from one read: each block goes to each
// method's DIGESTUPDATE in turn (every module keeps its own context, so one
// process holds one context of each), and method i's DIGESTRESULT writes
// into the i-th message_size bytes of `messages`.
APIRET digest_input_file_each(HFILE input, std::span<const method_entries> entries,
                              read_buffer buffer, std::span<char> messages,
                              const read_watch* watch = nullptr);
