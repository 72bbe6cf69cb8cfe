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
// the method module does not load, lacks an entry point or gives a digest
// text that does not end within the message buffer; otherwise the
// error number of the failed open, read or write, or 255 for an error number
// above 255, which a process exit status cannot hold.
#include "file_input.hpp"
#include "method_module.hpp"
#include "os2.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A process exit status keeps only the low 8 bits, so an error number such
// as 256 or 512 (which a FUSE file system may return) would end the run with
// 0, success; such numbers end it with the highest status instead.
int exit_status_of(APIRET code) { return code > 255 ? 255 : static_cast<int>(code); }

void report_file_failure(APIRET code, const char* file_argument, char* message) {
  report(code, file_argument, message, "File error: %ld\n", false);
}

// A file name with a line feed or a carriage return would end the result
// line early and let the rest of the name pass for a line of its own. Such a
// name is written as coreutils writes it in a checksum line, which its -c
// reads back: the line starts with a backslash, and in the name each
// backslash is doubled and a line feed and a carriage return become a
// backslash and 'n' or 'r'. Other names are written as given.
bool needs_escape(const char* name) { return std::strpbrk(name, "\n\r") != nullptr; }

// The result line: the digest text, a blank, the file argument (escaped
// where it must be) and a line end.
std::string result_line(const char* digest, const char* file_argument) {
  std::string line;
  const bool escape = needs_escape(file_argument);
  if (escape) line += '\\';
  line += digest;
  line += ' ';
  if (!escape) {
    line += file_argument;
  } else {
    for (const char* c = file_argument; *c != '\0'; ++c) {
      switch (*c) {
        case '\\': line += "\\\\"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        default: line += *c; break;
      }
    }
  }
  line += '\n';
  return line;
}

// Writes the result line: the digest text in the message buffer (lower-cased
// with the case option), a blank and the file argument, in one write
// whatever its length, so that the lines of runs that share an output file
// never mix. Returns the exit status: 0, or that of the error number when
// the line could not be written, which is then reported.
int write_result(char* message, const char* file_argument, int case_flag) {
  if (case_flag) ascii_lower(message);
  const std::string line = result_line(message, file_argument);
  ULONG written = 0;
  APIRET code = DosWrite(1, line.data(), static_cast<ULONG>(line.size()), &written);
  if (code == NO_ERROR) return 0;
  report(code, "stdout", message, "File error: %ld\n", false);
  return exit_status_of(code);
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
      status = exit_status_of(file_rc);
    } else {
      APIRET file_rc = digest_input_file(input, entries, block, message);
      if (file_rc != NO_ERROR) {
        report_file_failure(file_rc, file_argument, message);
        status = exit_status_of(file_rc);
      } else if (!digest_text_ends(message)) {
        report_unended_text(module_name);
        status = 2;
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
      status = exit_status_of(file_rc);
    } else {
      entries.result(message);
      if (!digest_text_ends(message)) {
        report_unended_text(module_name);
        status = 2;
      } else {
        status = write_result(message, file_argument, case_flag);
      }
    }
  }

  (void)DosFreeModule(module);
  std::exit(status);
}
