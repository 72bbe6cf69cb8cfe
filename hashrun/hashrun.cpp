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
#include "names.hpp"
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
  line += escape ? escape_name(file_argument) : std::string(file_argument);
  line += '\n';
  return line;
}

// Writes the result line: the digest text in the message buffer (lower-cased
// with the case option), a blank and the file argument, in one write
// whatever its length, so that the lines of runs that share an output file
// never mix. Returns the exit status: 0, or that of the error number when
// the line could not be written, which is then reported.
int write_result(message_buffer message, const char* file_argument, int case_flag) {
  if (case_flag) ascii_lower(message.data());
  const std::string line = result_line(message.data(), file_argument);
  ULONG written = 0;
  APIRET code = DosWrite(1, line.data(), static_cast<ULONG>(line.size()), &written);
  if (code == NO_ERROR) return 0;
  report_file_failure(code, "stdout", message);
  return exit_status_of(code);
}

// The status of a run whose digest text is in `message`: the module's
// failure when the text has no end, else that of writing the result line.
int finish(message_buffer message, const char* module_name, const char* file_argument,
           int case_flag) {
  if (!digest_text_ends(message.data())) {
    report_unended_text(module_name);
    return 2;
  }
  return write_result(message, file_argument, case_flag);
}

}  // namespace

int main(int argc, char** argv) {
  char module_name[module_name_size];
  char message_bytes[message_size];
  // On a cache line's boundary: the vector steps load whole 32- and 64-byte
  // stripes, and a stripe split over two lines is slower to load. Static:
  // more than a stack should be asked to hold. Standard input is read into
  // its first block.
  alignas(64) static unsigned char read_bytes[read_buffer_size];
  const message_buffer message(message_bytes);
  const read_buffer buffer(read_bytes);
  const read_block block = buffer.first<block_size>();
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
  std::memset(message.data(), 0, message.size());

  if (std::strcmp(file_argument, "-") != 0) {
    HFILE input = 0;
    APIRET file_rc = open_input_file(file_argument, input_open_mode, &input);
    if (file_rc == NO_ERROR) {
      file_rc = digest_input_file(input, entries, buffer, message);
      close_input(input);
    }
    if (file_rc != NO_ERROR) {
      report_file_failure(file_rc, file_argument, message);
      status = exit_status_of(file_rc);
    } else {
      status = finish(message, module_name, file_argument, case_flag);
    }
  } else {
    // Standard input goes to the module read by read, as it comes: a pipe's
    // short reads are not gathered into blocks.
    entries.init();
    APIRET file_rc = NO_ERROR;
    while (true) {
      ULONG count = 0;
      file_rc = read_input_block(0, block.data(), block_size, &count);
      if (file_rc != NO_ERROR || count == 0) break;
      entries.update(block.data(), count);
    }
    // Digesting what came before a failed read would print a wrong digest
    // with a success status.
    if (file_rc != NO_ERROR) {
      report_file_failure(file_rc, file_argument, message);
      status = exit_status_of(file_rc);
    } else {
      entries.result(message.data());
      status = finish(message, module_name, file_argument, case_flag);
    }
  }

  (void)DosFreeModule(module);
  std::exit(status);
}
