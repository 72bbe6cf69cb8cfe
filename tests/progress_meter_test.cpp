// The progress line's text as the files go: totals unknown ("?") until the
// input ends and while a file of no known size is among them, then the
// percentage and the time left; the largest file in flight with its own
// bytes. In process, through the meter's own calls; the drawing is
// progress_test's.
#include "progress.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace {

using namespace test_support;

digest_job job(const std::string& name) {
  digest_job j;
  j.name = name;
  return j;
}

TEST(progress_meter, totals_known_only_when_every_size_is) {
  scratch_dir dir;
  const std::string one = dir.file("one", std::string(1 << 20, 'a'));
  const std::string two = dir.file("two", std::string(2 << 20, 'b'));
  ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  // A log meter whose interval never passes: nothing is written.
  progress_meter meter(false, 0, std::chrono::hours(1));
  const byte_watch watch = meter.watch();
  const auto later = progress_meter::clock::now() + std::chrono::seconds(1);
  const std::string rate = "[0-9.]+ (B|KiB|MiB)/s";
  struct step {
    const char* what;
    std::function<void()> act;
    std::string expected;  // a regular expression of the whole text
  } steps[] = {
      {"entered, input going on", [&] { meter.entered(0, job(one)), meter.entered(1, job(two)); },
       "files 0/\\?, 0 B/\\?, " + rate},
      {"input ended", [&] { meter.input_ended(); }, "files 0/2, 0 B/3.0 MiB, 0%, " + rate},
      {"bytes of one in flight",
       [&] { watch.read(watch.context, 1, 1 << 20); },
       "files 0/2, 1.0 MiB/3.0 MiB, 33%, " + rate + ", [0-9]+:[0-9]{2} left, " + dir.path() + "/two 1.0 MiB/2.0 MiB"},
      {"the other done", [&] { watch.read(watch.context, 0, 1 << 20), meter.done(0); },
       "files 1/2, 2.0 MiB/3.0 MiB, 66%, " + rate + ", [0-9]+:[0-9]{2} left, " + dir.path() + "/two 1.0 MiB/2.0 MiB"},
      {"a FIFO entered", [&] { meter.entered(2, job(dir.path() + "/fifo")), meter.input_ended(); },
       "files 1/3, 2.0 MiB/\\?, " + rate + ", " + dir.path() + "/two 1.0 MiB/2.0 MiB"},
      {"its bytes read, larger", [&] { watch.read(watch.context, 2, 3 << 20); },
       "files 1/3, 5.0 MiB/\\?, " + rate + ", '?" + dir.path() + "/fifo'? 3.0 MiB/\\?"},
      {"all done",
       [&] {
         watch.read(watch.context, 1, 2 << 20), meter.done(1);
         meter.done(2);
       },
       "files 3/3, 6.0 MiB/6.0 MiB, 100%, " + rate + ", 0:00 left"},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    const std::string text = meter.text(later);
    EXPECT_TRUE(std::regex_match(text, std::regex(s.expected))) << text;
  }
}

}  // namespace
