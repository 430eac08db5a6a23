#include "repair/change.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The Duration inside a region found by its offset from the region's start,
// never past either end: a span that starts at Info's CRC-32 holds it further on.
TEST(Change, TheDurationIsFoundInsideItsRegionOnly) {
  const Bytes before = {0xC1, 0xC2, 0xC3, 0xC4, 0x44, 0x89, 0x84, 0x01, 0x02, 0x03, 0x04};
  const Bytes after = {0xD1, 0xD2, 0xD3, 0xD4, 0x44, 0x89, 0x84, 0x0A, 0x0B, 0x0C, 0x0D};
  struct Case {
    std::string name;
    uint64_t durationPos;
    uint32_t length;
    Bytes old, now;
  };
  const std::vector<Case> cases = {
      {"at the end of a span from the CRC-32", 1007, 4, {0x01, 0x02, 0x03, 0x04}, {0x0A, 0x0B, 0x0C, 0x0D}},
      {"at the start", 1000, 4, {0xC1, 0xC2, 0xC3, 0xC4}, {0xD1, 0xD2, 0xD3, 0xD4}},
      {"one byte past the end", 1008, 4, {}, {}},
      {"before the region", 999, 4, {}, {}},
      {"far past it", 1000 + (uint64_t{1} << 40), 4, {}, {}},
  };
  for (const Case& c : cases) {
    const Change change{.kind = ChangeKind::Rewrite,
                        .regionPos = 1000,
                        .oldBytes = before,
                        .newBytes = after,
                        .durationPos = c.durationPos,
                        .durationLength = c.length,
                        .crcPos = {},
                        .room = {},
                        .crcBefore = {}};
    EXPECT_EQ(change.OldDuration(), c.old) << c.name;
    EXPECT_EQ(change.NewDuration(), c.now) << c.name;
  }
}

// A rewrite's record keeps the Duration as it was, not the span's first bytes
// nor the new value; read back it is a change with old bytes only.
TEST(Change, ARewritesRecordKeepsTheOldDurationAlone) {
  const Change change{.kind = ChangeKind::Rewrite,
                      .regionPos = 1000,
                      .oldBytes = {0xC1, 0xC2, 0xC3, 0xC4, 0x44, 0x89, 0x84, 0x01, 0x02, 0x03, 0x04},
                      .newBytes = {0xD1, 0xD2, 0xD3, 0xD4, 0x44, 0x89, 0x84, 0x0A, 0x0B, 0x0C, 0x0D},
                      .durationPos = 1007,
                      .durationLength = 4,
                      .crcPos = 1000,
                      .room = {},
                      .crcBefore = {}};
  const InfoRecord record = RecordOf(change);
  EXPECT_EQ(record.DurationPos, 1007u);
  EXPECT_EQ(Bytes(record.DurationByte, record.DurationByte + record.DurationByteLength), change.OldDuration());
  const Change back = ChangeOf(record);
  EXPECT_EQ(back.kind, ChangeKind::Rewrite);
  EXPECT_EQ(back.OldDuration(), change.OldDuration());
  EXPECT_TRUE(back.NewDuration().empty());
  EXPECT_TRUE(BacksUp(record, change));
}

// A rewrite's record keeps Info's CRC-32 as it stood, and gives it back.
TEST(Change, ARewritesRecordKeepsInfosCrcAsItStood) {
  Change change;
  change.regionPos = 1007;
  change.oldBytes = {0x01, 0x02, 0x03, 0x04};
  change.newBytes = {0x0A, 0x0B, 0x0C, 0x0D};
  change.durationPos = 1007;
  change.durationLength = 4;
  change.crcBefore = CrcBefore{.pos = (uint64_t{1} << 33) + 3, .bytes = {0xDE, 0xAD, 0xBE, 0xEF}};
  const InfoRecord record = RecordOf(change);
  InfoRecord read;
  ASSERT_TRUE(DecodeInfoRecord(EncodeInfoRecord(record), read));
  EXPECT_EQ(ChangeOf(read).crcBefore, change.crcBefore);
  // An older release's record has none: Restore then makes a true CRC-32 true again.
  change.crcBefore.reset();
  EXPECT_FALSE(ChangeOf(RecordOf(change)).crcBefore);
}

}  // namespace
