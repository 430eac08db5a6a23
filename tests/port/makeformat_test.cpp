// The designed formats of a play time and of a file's time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

#include "port/makeformat.h"

namespace {

// Checks the text that two formatters write into a caller's buffer. timeformat takes seconds,
// rounds them to six places and then cuts to milliseconds, so 59.9995 stays at 59.999 while
// 59.9999999 becomes 0:01:00.000. FileTimeToText takes a timespec and writes local time, so its
// test switches the process-wide TZ and puts it back afterwards.
TEST(TimeFormat, Table) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0:00:00.000"},
      {-0.0, "0:00:00.000"},
      {1.001, "0:00:01.001"},
      {59.9995, "0:00:59.999"},
      // A fraction that rounds to 1.000000 at six places carries into the seconds.
      {59.9999999, "0:01:00.000"},
      {9.999999999, "0:00:10.000"},  // as GStreamer stores such a Duration
      {3599.9999996, "1:00:00.000"},
      {61.0, "0:01:01.000"},
      {3600.0, "1:00:00.000"},
      {3725.5, "1:02:05.500"},
      {86399.9999, "23:59:59.999"},
      {90061.25, "25:01:01.250"},
      {359999.999, "99:59:59.999"},
      {360000.0, "100:00:00.000"},
      {0.0009995, "0:00:00.000"},
      {4294967295.5, "1193046:28:15.500"},
      {4294967296.25, "1193046:28:16.250"},
      {std::numeric_limits<double>::quiet_NaN(), "--:--:--.---"},
      {std::numeric_limits<double>::infinity(), "--:--:--.---"},
      {1e300, "--:--:--.---"},
  };
  for (const auto& [seconds, text] : cases) {
    char buffer[32];
    // With every byte set to x, the text matches only if timeformat writes its own terminator.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(timeformat(seconds, buffer), 0) << seconds;
    EXPECT_STREQ(buffer, text) << seconds;
  }
}

TEST(TimeFormat, NegativeLeavesBufferAndTraces) {
  char buffer[32] = "untouched";
  testing::internal::CaptureStdout();
  EXPECT_EQ(timeformat(-0.5, buffer), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "makeformat 内 timeformat usec<0\n");
  EXPECT_STREQ(buffer, "untouched");
}

TEST(FileTimeText, LocalFieldsUnpadded) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv; later, old serves only as a null
  // check.
  const std::string saved = old ? old : "";
  // POSIX offsets count westward, so -9 means nine hours ahead of UTC.
  setenv("TZ", "JST-9", 1);
  tzset();
  char buffer[512];
  // 2013-01-08 00:05:03.007 UTC is 09:05:03.007 in Japan.
  const timespec t{1357603503, 7000000};
  const int n = FileTimeToText(t, buffer);
  EXPECT_STREQ(buffer, "2013/1/8 9:5:3.7 ");
  // The count includes the trailing space but not the terminator.
  EXPECT_EQ(n, 17);
  // 9:05:03 plus 5:40:50 gives 14:45:53; the nanoseconds are cut to 999, not rounded up.
  const timespec u{1357603503 + 3600 * 5 + 60 * 40 + 50, 999999999};
  FileTimeToText(u, buffer);
  EXPECT_STREQ(buffer, "2013/1/8 14:45:53.999 ");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
