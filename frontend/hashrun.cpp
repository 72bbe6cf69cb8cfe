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
#include "method_module.hpp"
#include "os2.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void report_file_failure(APIRET code, const char* file_argument, char* message) {
  report(code, file_argument, message, "File error: %ld\n", false);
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

  method_entries entries;
  if (!bind_method_module(module_name, message, &module, &entries)) std::exit(2);

  int status = 0;
  std::memset(message, 0, message_size);

  if (std::strcmp(file_argument, "-") != 0) {
    HFILE input = open_input(file_argument);
    if (input == 0) {
      APIRET file_rc = input_error();
      report_file_failure(file_rc, file_argument, message);
      status = static_cast<int>(file_rc);
    } else {
      APIRET file_rc = digest_input_file(input, entries, block, message);
      if (file_rc != NO_ERROR) {
        report_file_failure(file_rc, file_argument, message);
        status = static_cast<int>(file_rc);
      } else {
        status = write_result(message, file_argument, case_flag);
      }
      close_input(input);
    }
  } else {
    entries.init();
    ULONG count;
    while ((count = read_input(block, block_size, 0)) != 0) entries.update(block, count);
    // A failed read ends the loop like the end of the data; digesting what
    // came before it would print a wrong digest with a success status.
    APIRET file_rc = input_error();
    if (file_rc != NO_ERROR) {
      report_file_failure(file_rc, file_argument, message);
      status = static_cast<int>(file_rc);
    } else {
      entries.result(message);
      status = write_result(message, file_argument, case_flag);
    }
  }

  (void)DosFreeModule(module);
  std::exit(status);
}
