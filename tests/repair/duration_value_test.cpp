// The Duration's payload bit for bit, and a stored one read back as seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "repair/duration_value.h"

namespace {

TEST(DurationValue, PayloadsBitForBit) {
  struct Row {
    uint32_t ticks;
    uint8_t four[4];
    uint8_t eight[8];
  };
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
  EXPECT_TRUE(std::isnan(DurationPayloadSeconds(eight, 3, 1000000)));
  EXPECT_TRUE(std::isnan(DurationPayloadSeconds(eight, 0, 1000000)));
}

}  // namespace
