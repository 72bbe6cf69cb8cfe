// native::matches_pattern: fnmatch's rules without flags, as --exclude
// uses them. On POSIX the table is the C library's fnmatch, which keeps the
// table honest; on Windows it is the platform's own matcher.
#include "native.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct pattern_case {
  const char* pattern;
  const char* text;
  bool matches;
};

const pattern_case cases[] = {
    {"*.tmp", "a.tmp", true},
    {"*.tmp", "a.tmpx", false},
    // No FNM_PATHNAME: '*' and '?' match a '/'; no FNM_PERIOD: a leading '.'.
    {"*.tmp", "sub/a.tmp", true},
    {"a?b", "a/b", true},
    {"*", ".git", true},
    {".git", ".git", true},
    {".git", ".gitx", false},
    {"build/*", "build/cache/c", true},
    {"*/cache", "sub/build/cache", true},
    {"s?b", "sub", true},
    {"s?b", "sb", false},
    {"[ab]*", "build", true},
    {"[ab]*", "cache", false},
    {"[!ab]*", "cache", true},
    {"[^ab]*", "build", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[]]", "]", true},
    {"[!]]", "]", false},
    {"[[:digit:]]*", "7z", true},
    {"[[:upper:]]", "a", false},
    {"\\*s*", "*star", true},
    {"\\*s*", "sub", false},
    {"a\\?", "a?", true},
    {"a\\?", "ab", false},
    // A '[' that opens no set is itself.
    {"[a", "[a", true},
    {"**x", "x", true},
    {"*a*b", "xaybzb", true},
    {"*a*b", "xaybz", false},
    {"", "", true},
    {"", "a", false},
    {"?", "", false},
};

TEST(matches_pattern, fnmatch_rules_without_flags) {
  for (const pattern_case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.text);
    EXPECT_EQ(native::matches_pattern(c.pattern, c.text), c.matches);
  }
}

}  // namespace
