// The Win32 platform layer in process: the module search's own folder from
// Windows paths, the module names it refuses, and the system's message texts.
#include "module_search.hpp"
#include "os2.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Windows' error numbers (winerror.h).
constexpr APIRET error_file_not_found = 2;
constexpr APIRET error_mod_not_found = 126;

struct folder_case {
  const char* program;
  const char* folder;
};

const folder_case folder_cases[] = {
    {"C:\\Program Files\\hashrun\\bin\\hashrun.exe", "C:\\Program Files\\hashrun\\lib\\hashrun"},
    {"c:/tools/hashrun/bin/hashrun.exe", "c:/tools/hashrun\\lib\\hashrun"},
    {"D:\\x\\BIN\\hashrun.exe", "D:\\x\\lib\\hashrun"},  // Windows ignores case
    {"\\\\server\\share\\bin\\hashrun.exe", "\\\\server\\share\\lib\\hashrun"},
    {"C:\\x\\hashrun.exe", ""},
    {"C:\\x\\sbin\\hashrun.exe", ""},
    {"C:bin\\hashrun.exe", ""},        // relative to drive C:'s current folder
    {"\\x\\bin\\hashrun.exe", ""},     // relative to the current drive
    {"bin\\hashrun.exe", ""},
    {"", ""},
};

TEST(win32_module_search, own_module_folder_only_beside_an_absolute_bin_folder) {
  for (const auto& c : folder_cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(own_module_folder_of(c.program), c.folder);
  }
}

// Names that reach outside the search folders, whatever file they name.
TEST(win32_module_search, names_with_a_drive_a_folder_or_a_stream_find_nothing) {
  const std::string shipped = test_support::shipped_module_dir();
  ASSERT_EQ(_putenv_s("HASHRUN_MODULE_PATH", shipped.c_str()), 0);
  std::string path;
  ASSERT_EQ(find_module_file("XMD5.DLL", &path), NO_ERROR);
  EXPECT_EQ(path, shipped + "\\XMD5.DLL");
  const std::string names[] = {shipped + "\\XMD5.DLL", "..\\hashrun\\XMD5.DLL",
                               "../hashrun/XMD5.DLL",     "Z:XMD5.DLL",
                               "XMD5.DLL:stream",         ".",
                               "..",                      ""};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_module_file(name, &path), error_mod_not_found);
  }
}

TEST(win32_module_search, relative_folders_of_the_module_path_are_skipped) {
  ASSERT_EQ(_putenv_s("HASHRUN_MODULE_PATH", "lib;.;\\x;C:x;;D:\\a;\\\\server\\share"), 0);
  auto folders = module_search_folders();
  ASSERT_GE(folders.size(), 2u);
  EXPECT_EQ(folders[0], "D:\\a");
  EXPECT_EQ(folders[1], "\\\\server\\share");
}

TEST(win32_DosGetMessage, system_texts_end_in_the_system_line_end) {
  char buffer[4096];
  ULONG length = 0;
  ASSERT_EQ(DosGetMessage(nullptr, 0, buffer, sizeof buffer, error_file_not_found, "OSO001.MSG",
                          &length),
            NO_ERROR);
  ASSERT_GE(length, 3u);
  EXPECT_EQ(std::string(buffer + length - 2, 2), "\r\n");
  // No room for the caller's NUL; another message file; no such number.
  EXPECT_NE(DosGetMessage(nullptr, 0, buffer, length, error_file_not_found, "OSO001.MSG", &length),
            NO_ERROR);
  EXPECT_NE(DosGetMessage(nullptr, 0, buffer, sizeof buffer, error_file_not_found, "OTHER.MSG",
                          &length),
            NO_ERROR);
  EXPECT_NE(DosGetMessage(nullptr, 0, buffer, sizeof buffer, 0xFFFFu, "OSO001.MSG", &length),
            NO_ERROR);
}

}  // namespace
