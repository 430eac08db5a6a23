/*
 * Checks the text and number formatting around durations against values worked out by hand. A
 * number of seconds becomes clock text, a file time becomes local date text, and a tick count
 * becomes the big-endian float payload of a Duration, which is then read back as seconds. Expected
 * payloads are compared byte by byte, because a result that differs only in the last bit would put
 * other bytes in the file. The file time test changes the process time zone and puts it back
 * before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "matroska/head.h"
#include "port/makeformat.h"
#include "repair/duration_value.h"

namespace {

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
    // The fill leaves no zero byte in the buffer, so the comparison also shows that timeformat
    // writes its own terminator.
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
  // A copy is needed because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("TZ", "JST-9", 1);
  tzset();
  char buffer[512];
  // 2013-01-08 00:05:03.007 UTC is 09:05:03.007 in Japan.
  const timespec t{1357603503, 7000000};
  const int n = FileTimeToText(t, buffer);
  EXPECT_STREQ(buffer, "2013/1/8 9:5:3.7 ");
  EXPECT_EQ(n, 17);
  // Adds 5:40:50 to 9:05:03, giving 14:45:53. The 999999999 ns are cut to 999 ms, not rounded up
  // into the next second.
  const timespec u{1357603503 + 3600 * 5 + 60 * 40 + 50, 999999999};
  FileTimeToText(u, buffer);
  EXPECT_STREQ(buffer, "2013/1/8 14:45:53.999 ");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(DurationValue, PayloadsBitForBit) {
  struct Row {
    uint32_t ticks;
    uint8_t four[4];
    uint8_t eight[8];
  };
  // Some payloads are not the nearest float: 127 is 42 FE 00 00 but 42 FE 00 01 is expected, and
  // the double for 1001 is one bit below 40 8F 48. A plain conversion would fail here.
  const Row rows[] = {
      {9, {0x41, 0x10, 0x00, 0x00}, {0x40, 0x22, 0, 0, 0, 0, 0, 0}},
      {127, {0x42, 0xFE, 0x00, 0x01}, {0x40, 0x5F, 0xC0, 0, 0, 0, 0, 0}},
      {1001, {0x44, 0x7A, 0x40, 0x01}, {0x40, 0x8F, 0x47, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {3600000, {0x4A, 0x5B, 0xBA, 0x00}, {0x41, 0x4B, 0x77, 0x40, 0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    uint8_t out[8];
    NewDurationBytes(r.ticks, 4, out);
    EXPECT_EQ(0, std::memcmp(out, r.four, 4)) << r.ticks;
    // The buffer starts uninitialised, so this zero must come from the 4-byte call itself.
    EXPECT_EQ(out[4], 0);
    NewDurationBytes(r.ticks, 8, out);
    EXPECT_EQ(0, std::memcmp(out, r.eight, 8)) << r.ticks;
  }
  EXPECT_EQ(TicksToSeconds(3600000), 3600.0);
  // At another timecode scale the shown seconds follow the scale.
  EXPECT_EQ(TicksToSecondsAtScale(3000, 100000), 0.3);
  EXPECT_EQ(TicksToSecondsAtScale(1001, 1000000), TicksToSeconds(1001));
}

// A stored payload read back as seconds, as the window shows it after Restore.
TEST(DurationValue, StoredPayloadAsSeconds) {
  const uint8_t four[4] = {0x45, 0x54, 0x80, 0x00};            // 3400.0f
  const uint8_t eight[8] = {0x40, 0xA4, 0x54, 0, 0, 0, 0, 0};  // 2602.0
  EXPECT_DOUBLE_EQ(DurationPayloadSeconds(four, 4, 1000000), 3.4);
  EXPECT_DOUBLE_EQ(DurationPayloadSeconds(eight, 8, 1000000), 2.602);
  EXPECT_DOUBLE_EQ(DurationPayloadSeconds(four, 4, 100000), 0.34);
  // Widths other than 4 and 8 give NaN, an empty payload included.
  EXPECT_TRUE(std::isnan(DurationPayloadSeconds(eight, 3, 1000000)));
  EXPECT_TRUE(std::isnan(DurationPayloadSeconds(eight, 0, 1000000)));
}

TEST(Crc32, StandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

}  // namespace
