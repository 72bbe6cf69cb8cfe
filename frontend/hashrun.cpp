// hashrun: prints the message digest of a file, or of standard input ("-"),
// computed by a method module that is loaded at run time by name.
//
//   hashrun [case] <method> <file>
//
// Arguments are counted from the end of the command line: the file is the
// last one, the method the one before it, and the case option (any spelling
// of "case") the one before that; anything earlier is ignored.
//
// Exit status: 0 after the result line; 1 for fewer than two arguments; 2 when
// the method module does not load or lacks an entry point; otherwise the
// error number of the failed open, read or write.
#include "file_input.hpp"
#include "message.hpp"
#include "os2.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The three entries of a method module, called with the C calling convention.
using digest_init_entry = std::int32_t (*)();
using digest_update_entry = std::int32_t (*)(const unsigned char* bytes, std::uint32_t count);
using digest_result_entry = std::int32_t (*)(char* text);

constexpr ULONG block_size = 4096;
constexpr ULONG message_size = 4096;
// "X", at most 7 characters of the method name, ".DLL" and a NUL.
constexpr std::size_t module_name_size = 16;
constexpr std::size_t method_name_chars = 7;

// The entry cells: zero until resolved, read only after all three are.
PFN entry_init = nullptr;
PFN entry_update = nullptr;
PFN entry_result = nullptr;

void ascii_upper(char* text) {
  for (; *text != '\0'; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

void ascii_lower(char* text) {
  for (; *text != '\0'; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

// "X", the first 7 characters of the method name, ".DLL", in ASCII upper case.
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

// Reports a failure with the system's text for `code`, or, when there is no
// text, in the failure's own numeric form. The numeric forms take the code
// alone, or the subject and then the code when `numeric_has_subject` is set.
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

void report_file_failure(APIRET code, const char* file_argument, char* message) {
  report(code, file_argument, message, "File error: %ld\n", false);
}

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

// Writes the result line: the digest text in the message buffer (lower-cased
// with the case option), a blank and the file argument as given. Returns the
// exit status: 0, or the error number when the line could not be written,
// which is then reported.
int write_result(char* message, const char* file_argument, int case_flag) {
  if (case_flag) ascii_lower(message);
  std::printf("%s", message);
  std::printf(" %s\n", file_argument);
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  APIRET code = errno != 0 ? static_cast<APIRET>(errno) : EIO;
  report(code, "stdout", message, "File error: %ld\n", false);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  char module_name[module_name_size];
  char message[message_size];
  unsigned char block[block_size];
  HMODULE module = nullptr;
  int case_flag = 0;

  if (argc < 3) {
    std::printf("Usage: %s [case] <method> <file> ", argc > 0 ? argv[0] : "hashrun");
    std::exit(1);
  }
  const char* file_argument = argv[argc - 1];
  build_module_name(module_name, argv[argc - 2]);
  if (argc >= 4) {
    char* option = argv[argc - 3];
    ascii_upper(option);
    if (std::strcmp(option, "CASE") == 0) case_flag = 1;
  }

  APIRET rc = DosLoadModule(message, message_size, module_name, &module);
  if (rc != NO_ERROR) {
    report(rc, module_name, message, "%s Error: %ld\n", true);
    std::exit(2);
  }
  static constexpr const char* entry_names[] = {"DIGESTINIT", "DIGESTUPDATE", "DIGESTRESULT"};
  PFN* const entry_cells[] = {&entry_init, &entry_update, &entry_result};
  for (int i = 0; i < 3; ++i) {
    rc = DosQueryProcAddr(module, 0, entry_names[i], entry_cells[i]);
    if (rc != NO_ERROR) {
      report(rc, module_name, message, "DLL Entry error number = %ld\n", false);
      (void)DosFreeModule(module);
      std::exit(2);
    }
  }
  auto digest_init = reinterpret_cast<digest_init_entry>(entry_init);
  auto digest_update = reinterpret_cast<digest_update_entry>(entry_update);
  auto digest_result = reinterpret_cast<digest_result_entry>(entry_result);

  int status = 0;
  std::memset(message, 0, message_size);

  if (std::strcmp(file_argument, "-") != 0) {
    HFILE input = open_input(file_argument);
    if (input == 0) {
      APIRET file_rc = input_error();
      report_file_failure(file_rc, file_argument, message);
      status = static_cast<int>(file_rc);
    } else {
      digest_init();
      ULONG count;
      while ((count = fill_block(block, input)) == block_size) digest_update(block, block_size);
      APIRET file_rc = input_error();
      if (file_rc != NO_ERROR) {
        report_file_failure(file_rc, file_argument, message);
        status = static_cast<int>(file_rc);
      } else {
        digest_update(block, count);
        digest_result(message);
        status = write_result(message, file_argument, case_flag);
      }
      close_input(input);
    }
  } else {
    digest_init();
    ULONG count;
    while ((count = read_input(block, block_size, 0)) != 0) digest_update(block, count);
    // A failed read ends the loop like the end of the data; digesting what
    // came before it would print a wrong digest with a success status.
    APIRET file_rc = input_error();
    if (file_rc != NO_ERROR) {
      report_file_failure(file_rc, file_argument, message);
      status = static_cast<int>(file_rc);
    } else {
      digest_result(message);
      status = write_result(message, file_argument, case_flag);
    }
  }

  (void)DosFreeModule(module);
  std::exit(status);
}
