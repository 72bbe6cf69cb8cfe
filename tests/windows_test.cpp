// hashrun.exe as a Windows user runs it: the module search refuses the
// places where Windows' own DLL search would find a planted module; file
// names in any script, and past MAX_PATH; a file another process writes is
// refused with the system's text and number; standard input and the result
// line are bytes, with no CR LF translation; every method's digest through
// the program equals its module's in process.
#include "support/methods.hpp"
#include "support/module.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

fs::path fs_path(const std::string& utf8) { return fs::path(as_utf8(utf8)); }

std::wstring wide(const std::string& utf8) { return fs_path(utf8).wstring(); }

std::string module_digest(const std::string& method, const std::string& content) {
  loaded_module module(module_file(method));
  return module.digest(bytes(content.begin(), content.end()));
}

// A copy of the program in <scratch>\bin, with its own module folder
// <scratch>\lib\hashrun, empty, and nothing on HASHRUN_MODULE_PATH.
struct installation {
  scratch_dir root;
  std::string bin = root.path() + "\\bin";
  std::string lib = root.path() + "\\lib\\hashrun";
  std::string program = bin + "\\hashrun.exe";

  installation() {
    fs::create_directories(fs_path(bin));
    fs::create_directories(fs_path(lib));
    fs::copy_file(fs_path(hashrun_program()), fs_path(program));
  }
  run_result run(const std::vector<std::string>& args, run_options options = {}) const {
    options.env.emplace("HASHRUN_MODULE_PATH", std::nullopt);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, options);
  }
};

void plant_md5_module(const std::string& folder) {
  fs::create_directories(fs_path(folder));
  fs::copy_file(fs_path(shipped_module_dir() + "\\XMD5.DLL"), fs_path(folder + "\\XMD5.DLL"),
                fs::copy_options::overwrite_existing);
}

// Where Windows' own DLL search, or a careless module search, would look.
enum class place { own_module_folder, working_folder, path_folder, program_folder, relative_entry };

struct planting_case {
  const char* name;
  place where;
  bool loads;
};

const planting_case planting_cases[] = {
    {"own_module_folder", place::own_module_folder, true},
    {"working_folder", place::working_folder, false},
    {"folder_on_PATH", place::path_folder, false},
    {"program_folder", place::program_folder, false},
    {"relative_HASHRUN_MODULE_PATH_entry", place::relative_entry, false},
};

std::ostream& operator<<(std::ostream& out, const planting_case& c) { return out << c.name; }

class planting : public testing::TestWithParam<planting_case> {};

TEST_P(planting, module_is_loaded_from_the_own_module_folder_alone) {
  installation install;
  const std::string work = install.root.path() + "\\work";
  fs::create_directories(fs_path(work));
  const std::string input = install.root.file("input.txt", "abc");
  run_options options;
  options.working_dir = work;
  switch (GetParam().where) {
    case place::own_module_folder: plant_md5_module(install.lib); break;
    case place::working_folder: plant_md5_module(work); break;
    case place::path_folder: {
      const std::string planted = install.root.path() + "\\on-path";
      plant_md5_module(planted);
      options.env["PATH"] = planted + ";" + std::getenv("PATH");
      break;
    }
    case place::program_folder: plant_md5_module(install.bin); break;
    case place::relative_entry: plant_md5_module(work + "\\mods"); break;
  }
  run_result r = install.run({"md5", input}, options);
  if (GetParam().where == place::relative_entry) {
    options.env["HASHRUN_MODULE_PATH"] = "mods";
    std::vector<std::string> argv{install.program, "md5", input};
    r = run_program(argv, options);
  }
  if (GetParam().loads) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "900150983CD24FB0D6963F7D28E17F72 " + input + "\n");
  } else {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "XMD5.DLL " + system_text(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(r.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(places, planting, testing::ValuesIn(planting_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Modules that load but are not method modules, or are no DLL at all.
TEST(windows_modules, faulty_modules_end_the_run_with_status_2) {
  const std::string input = scratch_dir().path();  // never opened
  for (const char* method : {"noupd", "dataupd", "junk", "nosuch"}) {
    SCOPED_TRACE(method);
    run_options options;
    options.env["HASHRUN_MODULE_PATH"] = test_module_dir();
    const run_result r = run_program({hashrun_program(), method, "-"}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string module = module_file(method);
    EXPECT_EQ(r.err.substr(0, module.size() + 1), module + " ");
  }
}

// Names in several scripts (one outside the Basic Multilingual Plane, a
// UTF-16 surrogate pair), and one whose full path is past MAX_PATH.
TEST(windows_files, names_in_any_script_and_past_max_path) {
  scratch_dir dir;
  std::string deep = dir.path();
  while (deep.size() < 300) deep += "\\a-folder-name-of-forty-characters-long";
  ASSERT_TRUE(fs::create_directories(fs_path("\\\\?\\" + deep)));
  for (const std::string& name :
       {dir.path() + "\\r\xC3\xA9sum\xC3\xA9.pdf", dir.path() + "\\\xE6\x97\xA5\xE6\x9C\xAC.txt",
        dir.path() + "\\smile-\xF0\x9F\x98\x80.bin", deep + "\\long.txt"}) {
    SCOPED_TRACE(name);
    {
      std::ofstream(fs_path("\\\\?\\" + name), std::ios::binary) << name;
    }
    const run_result r = run_program({hashrun_program(), "sha256", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, module_digest("sha256", name) + " " + name + "\n");
  }
}

TEST(windows_files, errors_give_the_system_text_and_number) {
  scratch_dir dir;
  const std::string held = dir.file("held.txt", "data");
  // Held open for writing by another process (here the test): hashrun asks
  // that nobody write while it reads, which Windows cannot grant.
  HANDLE writer = CreateFileW(wide(held).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const std::string missing = dir.path() + "\\missing.txt";
  const struct {
    std::string file;
    DWORD code;
  } cases[] = {{held, ERROR_SHARING_VIOLATION}, {missing, ERROR_FILE_NOT_FOUND}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const run_result r = run_program({hashrun_program(), "md5", c.file});
    EXPECT_EQ(r.status, static_cast<int>(c.code));
    EXPECT_EQ(r.err, c.file + " " + system_text(c.code));
    EXPECT_EQ(r.out, "");
  }
  CloseHandle(writer);
  EXPECT_EQ(run_program({hashrun_program(), "md5", held}).status, 0);
}

// CR LF, a lone CR and Ctrl-Z (the end of a text-mode stream) are data.
TEST(windows_files, standard_input_and_files_are_read_as_bytes) {
  const std::string content = "line\r\nlone\rctrl-z\x1A" "after\n";
  scratch_dir dir;
  const std::string file = dir.file("text.txt", content);
  const std::string digest = module_digest("md5", content);
  run_options options;
  options.input = content;
  EXPECT_EQ(run_program({hashrun_program(), "md5", "-"}, options).out, digest + " -\n");
  options = {};
  options.input_file = file;
  EXPECT_EQ(run_program({hashrun_program(), "md5", "-"}, options).out, digest + " -\n");
  EXPECT_EQ(run_program({hashrun_program(), "md5", file}).out, digest + " " + file + "\n");
}

class every_method : public testing::TestWithParam<method_row> {};

// Lengths around the 4096-byte block and the 64 KiB read-ahead buffer.
TEST_P(every_method, program_digest_equals_the_module_digest) {
  if (!module_built(GetParam())) GTEST_SKIP() << GetParam().module << " is not built";
  scratch_dir dir;
  for (std::size_t length : {0u, 1u, 4095u, 4096u, 65537u, 200000u}) {
    SCOPED_TRACE(length);
    const std::string content = pseudo_random_bytes(length, static_cast<unsigned>(length));
    const std::string file = dir.file("random.bin", content);
    const std::string digest = module_digest(GetParam().method, content);
    EXPECT_EQ(run_program({hashrun_program(), GetParam().method, file}).out,
              digest + " " + file + "\n");
    run_options options;
    options.input = content;
    EXPECT_EQ(run_program({hashrun_program(), GetParam().method, "-"}, options).out,
              digest + " -\n");
  }
}

INSTANTIATE_TEST_SUITE_P(methods, every_method, testing::ValuesIn(all_methods()),
                         [](const auto& info) {
                           std::string name = info.param.method;  // e.g. sha3-256
                           for (auto& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
