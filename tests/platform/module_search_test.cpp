// The program's own module folder, from the program's path: lib/hashrun
// beside a bin folder, and nothing for any other folder or a path that is
// not absolute (which would depend on the working folder).
#include "module_search.hpp"

#include <gtest/gtest.h>

namespace {

struct folder_case {
  const char* program;
  const char* folder;
};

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

}  // namespace
