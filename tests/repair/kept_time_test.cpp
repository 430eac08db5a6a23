#include "repair/kept_time.h"

#include <gtest/gtest.h>

#include "tests/support/backup_bytes.h"

namespace {

// The time field as it stands on disk, read by the test's own decoder, and
// back through the record: times before 1970 and the last nanosecond too.
TEST(KeptTime, TheTimeBeforeTheFixRoundTripsThroughTheRecord) {
  for (const timespec t : {timespec{1600000000, 123456789}, timespec{-86400, 999999999}, timespec{1, 0}}) {
    InfoRecord record;
    record.DurationPos = 237;
    record.DurationByteLength = 8;
    SetTimeBeforeFix(record, t);
    const std::vector<uint8_t> bytes = EncodeInfoRecord(record);
    const auto split = SplitTimedBackup(bytes);
    ASSERT_TRUE(split) << t.tv_sec;
    EXPECT_TRUE(SameTime(split->time, t)) << t.tv_sec;
    EXPECT_EQ(split->body.size(), 32u);
    InfoRecord back;
    ASSERT_TRUE(DecodeInfoRecord(bytes, back)) << "a release that writes the time must read it";
    ASSERT_TRUE(TimeBeforeFix(back));
    EXPECT_TRUE(SameTime(*TimeBeforeFix(back), t));
  }
}

TEST(KeptTime, ATimeNoClockGivesIsNone) {
  InfoRecord record;
  EXPECT_FALSE(TimeBeforeFix(record));
  SetField(record, info_layout::kTagTimeBeforeFix, std::vector<uint8_t>(11, 0));
  EXPECT_FALSE(TimeBeforeFix(record)) << "cut short";
  std::vector<uint8_t> bytes(12, 0);
  bytes[8] = 0x00, bytes[9] = 0xCA, bytes[10] = 0x9A, bytes[11] = 0x3B;  // 1e9 nanoseconds
  SetField(record, info_layout::kTagTimeBeforeFix, bytes);
  EXPECT_FALSE(TimeBeforeFix(record));
}

// The recorded time is the one to keep unless the video's time is older than
// the backup: set by hand since, and left alone.
TEST(KeptTime, TheRecordedTimeIsKeptOnlyFromTheBackupOn) {
  const timespec before{1500000000, 7}, made{1700000000, 500};
  InfoRecord record;
  SetTimeBeforeFix(record, before);
  struct Case {
    timespec now;
    bool recorded;
  };
  for (const Case c : {Case{{1700000000, 499}, false}, Case{made, true}, Case{{1700000000, 501}, true},
                       Case{{1800000000, 0}, true}, Case{{1600000000, 900}, false}}) {
    const std::optional<timespec> kept = RecordedTimeToKeep(record, made, c.now);
    EXPECT_EQ(kept.has_value(), c.recorded) << c.now.tv_sec << "." << c.now.tv_nsec;
    if (kept) {
      EXPECT_TRUE(SameTime(*kept, before));
    }
  }
  EXPECT_FALSE(RecordedTimeToKeep(InfoRecord{}, made, {1800000000, 0})) << "a backup without the time";
}

}  // namespace
