// The module search's rules in process: the program's own module folder from
// the program's path, the folders in order, and the trust rule a module file
// must pass on POSIX.
#include "module_search.hpp"
#include "os2.hpp"
#include "support/module.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct folder_case {
  const char* program;
  const char* folder;
};

// Nothing for a path that is not absolute, which would depend on the working
// folder.
const folder_case folder_cases[] = {
    {"/usr/bin/hashrun", "/usr/lib/hashrun"},
    {"/opt/hashrun/bin/hashrun", "/opt/hashrun/lib/hashrun"},
    {"/bin/hashrun", "/lib/hashrun"},
    {"/tmp/x/hashrun", ""},
    {"/tmp/sbin/hashrun", ""},
    {"/tmp/bin.old/hashrun", ""},
    {"/hashrun", ""},
    {"bin/hashrun", ""},
    {"./bin/hashrun", ""},
    {"", ""},
};

TEST(module_search, own_module_folder_only_beside_an_absolute_bin_folder) {
  for (const auto& c : folder_cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(own_module_folder_of(c.program), c.folder);
  }
}

struct search_case {
  const char* setting;  // HASHRUN_MODULE_PATH
  const char* program;
  std::vector<std::string> folders;
};

// The setting's absolute folders in order, the own folder, and the local
// administrator's folder for the package manager's program alone.
const search_case search_cases[] = {
    {"", "/usr/bin/hashrun", {"/usr/lib/hashrun", "/usr/local/lib/hashrun"}},
    {"/a:rel::./b:/c/", "/opt/h/bin/hashrun", {"/a", "/c/", "/opt/h/lib/hashrun"}},
    {"/x", "/usr/local/bin/hashrun", {"/x", "/usr/local/lib/hashrun"}},
    {":", "/usr/bin/x/hashrun", {}},
    {"", "usr/bin/hashrun", {}},
};

TEST(module_search, folders_in_order) {
  for (const auto& c : search_cases) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.program);
    EXPECT_EQ(module_search_folders_for(c.setting, c.program), c.folders);
  }
}

// A tree under a fresh folder of the test's own:
//   top/            0755
//   top/mods/       0755, holding XMD5.DLL 0644
//   top/safe/       0755, holding XREAL.DLL 0644
//   top/open/       0777, holding XREAL.DLL 0644
// Each case changes it and asks about one path.
struct tree {
  std::string top, mods, module, safe, open;
};

constexpr uid_t another_user = 65534;  // nobody on Debian

struct trust_case {
  const char* name;
  std::function<std::string(const tree&)> setup;  // returns the path asked about
  APIRET expected;
};

void mode(const std::string& path, unsigned bits) {
  ASSERT_EQ(chmod(path.c_str(), bits), 0) << path;
}
void owner(const std::string& path, uid_t uid) {
  ASSERT_EQ(lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << path;
}
void link(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

const trust_case trust_cases[] = {
    {"safe_module", [](const tree& t) { return t.module; }, NO_ERROR},
    {"path_from_the_working_folder",
     [](const tree& t) {
       fs::current_path(t.top);
       return std::string("mods/../mods/./XMD5.DLL");
     },
     NO_ERROR},
    {"file_group_may_write", [](const tree& t) { mode(t.module, 0664); return t.module; }, EACCES},
    {"file_anyone_may_write", [](const tree& t) { mode(t.module, 0646); return t.module; }, EACCES},
    {"folder_group_may_write", [](const tree& t) { mode(t.mods, 0775); return t.module; }, EACCES},
    {"folder_anyone_may_write", [](const tree& t) { mode(t.mods, 0757); return t.module; }, EACCES},
    {"parent_anyone_may_write", [](const tree& t) { mode(t.top, 0777); return t.module; }, EACCES},
    {"parent_group_may_write", [](const tree& t) { mode(t.top, 0775); return t.module; }, EACCES},
    {"own_folder_sticky", [](const tree& t) { mode(t.mods, 01777); return t.module; }, EACCES},
    {"link_to_a_safe_module",
     [](const tree& t) {
       link("../safe/XREAL.DLL", t.mods + "/XLINK.DLL");
       return t.mods + "/XLINK.DLL";
     },
     NO_ERROR},
    // The real folder behind a link counts, however the link names it.
    {"link_into_a_folder_anyone_may_write",
     [](const tree& t) {
       link(t.open + "/XREAL.DLL", t.mods + "/XLINK.DLL");
       return t.mods + "/XLINK.DLL";
     },
     EACCES},
    {"relative_link_into_a_folder_anyone_may_write",
     [](const tree& t) {
       link("../open/XREAL.DLL", t.mods + "/XLINK.DLL");
       return t.mods + "/XLINK.DLL";
     },
     EACCES},
    // Anyone may replace the link itself.
    {"link_to_a_safe_module_in_a_folder_anyone_may_write",
     [](const tree& t) {
       link(t.safe + "/XREAL.DLL", t.open + "/XLINK.DLL");
       return t.open + "/XLINK.DLL";
     },
     EACCES},
    {"missing_file", [](const tree& t) { return t.mods + "/XNONE.DLL"; }, ENOENT},
    {"folder", [](const tree& t) { return t.mods; }, EISDIR},
    {"link_loop",
     [](const tree& t) {
       link("XLOOP.DLL", t.mods + "/XLOOP.DLL");
       return t.mods + "/XLOOP.DLL";
     },
     ELOOP},
};

// Cases that give a file or folder to another user, which takes root; and
// root's own sticky folder, which the test can only make as root.
const trust_case root_trust_cases[] = {
    // Root's sticky folder above the module's own folder, as /tmp.
    {"parent_sticky_of_root", [](const tree& t) { mode(t.top, 01777); return t.module; }, NO_ERROR},
    {"parent_sticky_of_another_user",
     [](const tree& t) {
       mode(t.top, 01777);
       owner(t.top, another_user);
       return t.module;
     },
     EACCES},
    {"file_of_another_user", [](const tree& t) { owner(t.module, another_user); return t.module; },
     EACCES},
    // The sticky bit guards a folder's entries; anyone may still write into
    // a file that carries it.
    {"file_sticky_of_root_anyone_may_write",
     [](const tree& t) {
       mode(t.module, 01646);
       return t.module;
     },
     EACCES},
    {"folder_of_another_user", [](const tree& t) { owner(t.mods, another_user); return t.module; },
     EACCES},
    {"folder_link_in_a_sticky_folder_owned_by_another_user",
     [](const tree& t) {
       mode(t.top, 01777);
       link("safe", t.top + "/via");
       owner(t.top + "/via", another_user);
       return t.top + "/via/XREAL.DLL";
     },
     EACCES},
};

void make_file(const std::string& path) {
  std::ofstream(path) << "module";
  mode(path, 0644);
}

void expect_trust(std::span<const trust_case> cases) {
  const fs::path before = fs::current_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::scratch_dir dir;
    tree t;
    t.top = dir.path() + "/top";
    t.mods = t.top + "/mods";
    t.module = t.mods + "/XMD5.DLL";
    t.safe = t.top + "/safe";
    t.open = t.top + "/open";
    for (const std::string* folder : {&t.top, &t.mods, &t.safe, &t.open}) {
      fs::create_directory(*folder);
      mode(*folder, 0755);
    }
    make_file(t.module);
    make_file(t.safe + "/XREAL.DLL");
    make_file(t.open + "/XREAL.DLL");
    mode(t.open, 0777);
    const std::string path = c.setup(t);
    std::string why;
    EXPECT_EQ(module_file_trust(path, &why), c.expected) << path << ": " << why;
    if (c.expected == EACCES) {
      EXPECT_FALSE(why.empty());
    }
    fs::current_path(before);
    // The scratch folder is removed by its owner: give everything back.
    for (const std::string* folder : {&t.top, &t.mods}) chmod(folder->c_str(), 0755);
  }
}

TEST(module_file_trust, every_folder_on_the_way_and_the_file_itself) {
  expect_trust(trust_cases);
}

TEST(module_file_trust, owners_other_than_root_and_the_user) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  expect_trust(root_trust_cases);
}

// Module files of the test's own: top/ 0755, mods/ 0755 holding copies of
// the shipped XMD5.DLL and XSHA1.DLL, 0644; HASHRUN_MODULE_PATH names mods/
// while the fixture lives.
class module_copies : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path top = fs::path(dir_.path()) / "top";
    mods_ = (top / "mods").string();
    fs::create_directories(mods_);
    mode(top.string(), 0755);
    mode(mods_, 0755);
    for (const char* name : {"XMD5.DLL", "XSHA1.DLL"}) {
      fs::copy_file(test_support::shipped_module_dir() + "/" + name, mods_ + "/" + name);
      mode(mods_ + "/" + name, 0644);
    }
    const char* before = std::getenv("HASHRUN_MODULE_PATH");
    if (before != nullptr) before_ = before;
    setenv("HASHRUN_MODULE_PATH", mods_.c_str(), 1);
  }
  void TearDown() override {
    if (before_) {
      setenv("HASHRUN_MODULE_PATH", before_->c_str(), 1);
    } else {
      unsetenv("HASHRUN_MODULE_PATH");
    }
  }

  static HMODULE load(const char* name) {
    char object[256] = {};
    HMODULE module = nullptr;
    EXPECT_EQ(DosLoadModule(object, sizeof object, name, &module), NO_ERROR) << name;
    return module;
  }

  // The module's digest of the empty message.
  static std::string empty_digest(HMODULE module) {
    PFN entries[3] = {};
    const char* names[3] = {"DIGESTINIT", "DIGESTUPDATE", "DIGESTRESULT"};
    for (int i = 0; i < 3; ++i)
      if (DosQueryProcAddr(module, 0, names[i], &entries[i]) != NO_ERROR) return "no " + std::string(names[i]);
    reinterpret_cast<test_support::loaded_module::init_entry>(entries[0])();
    const unsigned char nothing[1] = {};
    reinterpret_cast<test_support::loaded_module::update_entry>(entries[1])(nothing, 0);
    char text[4096] = {};
    reinterpret_cast<test_support::loaded_module::result_entry>(entries[2])(text);
    return text;
  }

  test_support::scratch_dir dir_;
  std::string mods_;
  std::optional<std::string> before_;
};

constexpr const char* md5_of_nothing = "D41D8CD98F00B204E9800998ECF8427E";
constexpr const char* sha1_of_nothing = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";

// A file put in the place of the one opened is not the file checked.
TEST_F(module_copies, descriptor_trust_refuses_a_file_put_in_the_opened_ones_place) {
  const std::string path = mods_ + "/XMD5.DLL";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string why;
  EXPECT_EQ(module_descriptor_trust(fd, path, &why), NO_ERROR) << why;
  ASSERT_EQ(rename((mods_ + "/XSHA1.DLL").c_str(), path.c_str()), 0);
  EXPECT_EQ(module_descriptor_trust(fd, path, &why), EACCES);
  EXPECT_EQ(why, path + " is no longer the file that was opened");
  close(fd);
}

// The loader is handed the descriptor that was checked, not the path again.
TEST_F(module_copies, the_loader_opens_the_checked_descriptor) {
  if (access("/proc/self/fd", X_OK) != 0) GTEST_SKIP() << "/proc is not mounted";
  HMODULE module = load("XMD5.DLL");
  ASSERT_NE(module, nullptr);
  link_map* map = nullptr;
  ASSERT_EQ(dlinfo(module, RTLD_DI_LINKMAP, &map), 0);
  const std::string name = map->l_name;
  EXPECT_EQ(name.rfind("/proc/self/fd/", 0), 0u) << name;
  struct stat loaded, file;
  ASSERT_EQ(stat(name.c_str(), &loaded), 0) << name;
  ASSERT_EQ(stat((mods_ + "/XMD5.DLL").c_str(), &file), 0);
  EXPECT_EQ(loaded.st_ino, file.st_ino);
  EXPECT_EQ(empty_digest(module), md5_of_nothing);
  EXPECT_EQ(DosFreeModule(module), NO_ERROR);
}

// Each module keeps the name it was loaded by while it is loaded: the
// loader answers a name it knows with the module it loaded by it.
TEST_F(module_copies, modules_loaded_together_are_each_their_own_file) {
  HMODULE md5 = load("XMD5.DLL");
  HMODULE sha1 = load("XSHA1.DLL");
  HMODULE md5_again = load("XMD5.DLL");
  ASSERT_NE(md5, nullptr);
  ASSERT_NE(sha1, nullptr);
  EXPECT_NE(md5, sha1);
  EXPECT_EQ(md5_again, md5);
  EXPECT_EQ(empty_digest(md5), md5_of_nothing);
  EXPECT_EQ(empty_digest(sha1), sha1_of_nothing);
  for (HMODULE module : {md5_again, sha1, md5}) EXPECT_EQ(DosFreeModule(module), NO_ERROR);
}

// A module freed that stays loaded (another handle holds its file) keeps
// its name from the next module loaded.
TEST_F(module_copies, a_module_freed_but_still_loaded_keeps_its_name) {
  test_support::loaded_module held(mods_ + "/XMD5.DLL", true);
  HMODULE md5 = load("XMD5.DLL");
  ASSERT_NE(md5, nullptr);
  EXPECT_EQ(DosFreeModule(md5), NO_ERROR);
  HMODULE sha1 = load("XSHA1.DLL");
  ASSERT_NE(sha1, nullptr);
  EXPECT_EQ(empty_digest(sha1), sha1_of_nothing);
  EXPECT_EQ(DosFreeModule(sha1), NO_ERROR);
}

}  // namespace
