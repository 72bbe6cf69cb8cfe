// The module search's rules in process: the program's own module folder from
// the program's path, the folders in order, and the trust rule a module file
// must pass on POSIX.
#include "module_search.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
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

}  // namespace
