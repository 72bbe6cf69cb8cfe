// Starting programs on Windows: CreateProcessW with pipes for the standard
// streams. The tests run on Windows (or under wine) beside the program, so
// no emulator is put in front of it.
#include "program.hpp"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

// Two passes: the first call, given no buffer, only returns how many UTF-16 units are needed, and
// the second fills the string. The length is passed explicitly, so no terminator is counted. Empty
// text returns early because MultiByteToWideChar rejects a length of zero.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// One argument as the C runtime's command-line parser reads it back
// (CommandLineToArgvW's rules): quoted, with backslashes doubled where they
// precede a quote.
std::wstring quoted(const std::wstring& argument) {
  // An empty argument must still be quoted: as "" it stays an argument, bare it would vanish from
  // the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character decides their meaning. Before a quote,
    // one backslash becomes 2 * 1 + 1 = 3: two for itself and one to escape the quote. Before
    // anything else the count stays as it was.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes come before the closing quote, so they are doubled too; a single one
  // would escape that quote and run this argument into the next.
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// The environment block of a child: this process's, with the changes.
std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::wstring, std::wstring> variables;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a row of NUL-terminated strings ended by an empty one; the + 1 steps over each
  // terminator.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    std::wstring text(entry);
    // Entries such as "=C:=C:\..." (a drive's current folder) start with '='.
    std::size_t equals = text.find(L'=', 1);
    if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    if (value)
      variables[wide(name)] = wide(*value);
    else
      variables.erase(wide(name));
  }
  std::wstring out;
  for (const auto& [name, value] : variables) out += name + L"=" + value + L'\0';
  return out + L'\0';
}

// Writing creates or empties the file, reading needs it to exist. The caller owns the handle and
// closes it once the child has its own copy.
HANDLE inheritable_file(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE h = CreateFileW(wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return h;
}

// A pipe whose `child_end` (0 read, 1 write) is inherited.
void make_pipe(HANDLE ends[2], int child_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&ends[0], &ends[1], &inherit, 0)) throw std::runtime_error("pipe failed");
  // The parent's end must not reach the child: a child holding the write end of its own standard
  // input would never see end of file there.
  SetHandleInformation(ends[1 - child_end], HANDLE_FLAG_INHERIT, 0);
}

// Takes ownership of the handle. The loop ends when the last write end is closed, wherever it is
// held, since ReadFile then fails.
void drain(HANDLE from, std::string* into) {
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into->append(buffer, n);
  CloseHandle(from);
}

}  // namespace

bool emulated() { return false; }

std::vector<std::string> target_command(std::vector<std::string> argv) { return argv; }

std::string system_text(unsigned long code) {
  wchar_t* text = nullptr;
  // The function allocates the text itself and stores its address in `text`, hence the cast and
  // the LocalFree. Inserts such as %1 are left as they stand, because no arguments are passed for
  // them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const std::u8string utf8 = std::filesystem::path(std::wstring(text, n)).u8string();
  LocalFree(text);
  return std::string(utf8.begin(), utf8.end());
}

// wine shows the host's root as drive Z:.
std::string native_path(const std::string& build_path) {
  // Only absolute host paths change: "/tmp/a" becomes "Z:\tmp\a".
  if (build_path.empty() || build_path.front() != '/') return build_path;
  std::string path = "Z:" + build_path;
  for (auto& c : path)
    if (c == '/') c = '\\';
  return path;
}

run_result run_program(const std::vector<std::string>& argv, const run_options& options) {
  std::wstring command_line;
  for (const auto& argument : argv) command_line += (command_line.empty() ? L"" : L" ") + quoted(wide(argument));

  HANDLE in[2] = {}, out[2] = {}, err[2] = {};
  make_pipe(in, 0);
  make_pipe(out, 1);
  make_pipe(err, 1);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE extra[2] = {};  // handles opened for the child alone
  if (options.close_stdin) {
    startup.hStdInput = nullptr;
  } else if (options.input_file) {
    startup.hStdInput = extra[0] = inheritable_file(*options.input_file, false);
  } else {
    startup.hStdInput = in[0];
  }
  if (options.close_stdout) {
    startup.hStdOutput = nullptr;
  } else if (options.stdout_file) {
    startup.hStdOutput = extra[1] = inheritable_file(*options.stdout_file, true);
  } else if (options.stdout_reader_gone) {
    // Closed before the child starts, so that its very first write finds no reader. The null then
    // keeps the handle from being drained or closed again.
    CloseHandle(out[0]);
    out[0] = nullptr;
    startup.hStdOutput = out[1];
  } else {
    startup.hStdOutput = out[1];
  }
  // Chosen after standard output, so that a shared standard error follows it to a file, a pipe or
  // nothing.
  startup.hStdError = options.close_stderr       ? nullptr
                      : options.stderr_to_stdout ? startup.hStdOutput
                                                 : err[1];

  std::wstring environment = environment_block(options.env);
  std::wstring folder = wide(options.working_dir);
  PROCESS_INFORMATION process{};
  // The command line is passed as a writable buffer because CreateProcessW may modify it. The flag
  // says that the environment block is UTF-16.
  BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                folder.empty() ? nullptr : folder.c_str(), &startup, &process);
  // From here only the child holds its ends. A copy of out[1] or err[1] kept here would leave
  // drain() waiting forever, and one of in[0] could block the writer after the child has ended.
  CloseHandle(in[0]);
  CloseHandle(out[1]);
  CloseHandle(err[1]);
  for (HANDLE h : extra)
    if (h != nullptr) CloseHandle(h);
  if (!started) {
    CloseHandle(in[1]);
    if (out[0] != nullptr) CloseHandle(out[0]);
    CloseHandle(err[0]);
    throw std::runtime_error("cannot start " + argv.front());
  }
  CloseHandle(process.hThread);

  // Input, output and errors are served at the same time: a child stuck on a full output pipe
  // stops reading its input, and serving them in turn could deadlock.
  std::thread writer([h = in[1], &options] {
    // Ten bytes in pieces of 4 go out as 4, 4 and 2. Empty input makes the piece 0, but the loop
    // is then never entered.
    std::size_t piece = options.input_piece ? options.input_piece : options.input.size();
    for (std::size_t at = 0; at < options.input.size(); at += piece) {
      DWORD n = static_cast<DWORD>(std::min(piece, options.input.size() - at));
      DWORD written = 0;
      // A child may end or close its input early; that stops the writing and is no error of the
      // run.
      if (!WriteFile(h, options.input.data() + at, n, &written, nullptr)) break;
      if (options.input_piece) Sleep(2);
    }
    // Closing the last write end is what gives the child end of file.
    CloseHandle(h);
  });
  run_result result;
  std::thread error_reader(drain, err[0], &result.err);
  if (out[0] != nullptr) drain(out[0], &result.out);
  error_reader.join();
  writer.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  // Codes from 0x80000000 up turn negative: 0xC0000005 is reported as -1073741819.
  result.status = static_cast<int>(code);
  return result;
}

std::string shim_library() { return {}; }

scratch_dir::scratch_dir() {
  std::random_device seed;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("hashrun-test-" + std::to_string(seed()));
    // False means that the name is already taken, so another number is tried; other failures
    // throw.
    if (std::filesystem::create_directory(candidate)) {
      const std::u8string text = candidate.u8string();
      path_.assign(text.begin(), text.end());
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder");
}

std::string scratch_dir::file(const std::string& name, const std::string& content) const {
  std::string path = path_ + "\\" + name;
  // Binary mode keeps each line feed from being written as CR LF.
  std::ofstream stream(std::filesystem::path(as_utf8(path)), std::ios::binary);
  stream.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Flushing brings a failed open or write to light here, before a test uses the file.
  if (!stream.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

bool on_path(const std::string& program) {
  wchar_t found[MAX_PATH];
  // The extension is added only to names that have none. A path too long for the buffer still
  // gives a nonzero length, and so counts as found.
  return SearchPathW(nullptr, wide(program).c_str(), L".exe", MAX_PATH, found, nullptr) != 0;
}

}  // namespace test_support
