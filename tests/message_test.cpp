// The system's text for a return code, through the message lookup the front
// end uses.
#include "message.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(lookup_message, known_code_gives_the_system_text_with_its_line_end) {
  char buffer[4096];
  std::memset(buffer, 'z', sizeof buffer);  // longer earlier content must not show
  ASSERT_EQ(lookup_message(ENOENT, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "No such file or directory\n");
}

TEST(lookup_message, codes_without_text_fail) {
  char buffer[4096];
  for (APIRET code : {APIRET{0}, APIRET{4000}, APIRET{0x80000000u}, APIRET{0xFFFFFFFFu}})
    EXPECT_EQ(lookup_message(code, buffer, sizeof buffer), 1) << code;
}

TEST(lookup_message, text_that_leaves_no_room_for_the_nul_fails) {
  char buffer[27];  // "No such file or directory\n" is 26 bytes
  EXPECT_EQ(lookup_message(ENOENT, buffer, 26), 1);
  EXPECT_EQ(lookup_message(ENOENT, buffer, 27), 0);
}

TEST(DosGetMessage, only_the_system_message_file_has_texts) {
  char buffer[4096];
  ULONG length = 0;
  EXPECT_NE(DosGetMessage(nullptr, 0, buffer, sizeof buffer, ENOENT, "OTHER.MSG", &length), 0u);
  EXPECT_EQ(DosGetMessage(nullptr, 0, buffer, sizeof buffer, ENOENT, "OSO001.MSG", &length), 0u);
  EXPECT_EQ(length, 26u);
}

}  // namespace
