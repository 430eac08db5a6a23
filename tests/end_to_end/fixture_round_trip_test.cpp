// Run and Restore on a copy of each real fixture: only the Duration (or the
// room's region) changes, a real reader sees the measured time, the backup
// holds the old bytes, and Restore gives the original back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "app/window_commands.h"
#include "matroska/head.h"
#include "port/format.h"
#include "repair/commands.h"
#include "repair/duration_value.h"
#include "tests/support/backup_bytes.h"
#include "tests/support/commands_fixture.h"
#include "tests/support/file_checks.h"
#include "tests/support/fixtures.h"
#include "tests/support/measure_file.h"

namespace {

std::vector<FixtureRow> RepairableRows() {
  std::vector<FixtureRow> out;
  for (const auto& r : LoadFixtureRows())
    if (r.Rewritable()) out.push_back(r);
  return out;
}

class RepairEachFixture : public Commands, public ::testing::WithParamInterface<FixtureRow> {};

TEST_P(RepairEachFixture, RunChangesOnlyTheDurationAndRestoreGivesTheOriginalBack) {
  const FixtureRow& row = GetParam();
  const std::string path = Copy(row);
  const RunReport run = RunFromWindow(ui);
  ASSERT_EQ(run.outcome, RunOutcome::Rewritten) << testing::PrintToString(ui.Messages());
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"書き換えました"});
  EXPECT_TRUE(run.backupMade);

  // Only the Duration payload moved (and the Info CRC-32 where there is one).
  const auto after = ReadWholeFile(path);
  ASSERT_EQ(after.size(), original.size());
  const InfoSpan span = InfoSpanOf(original, row.durationPos);
  const uint64_t crcPos = span.crcPos;
  for (uint64_t at : DiffOffsets(original, after)) {
    const bool inDuration = at >= row.durationPos && at < row.durationPos + row.durationLength;
    const bool inCrc = row.infoCrc && at >= crcPos && at < crcPos + 4;
    EXPECT_TRUE(inDuration || inCrc) << "byte " << at << " changed";
  }
  if (row.infoCrc) {
    uint32_t stored = 0;
    for (int i = 3; i >= 0; --i) stored = (stored << 8) | after[crcPos + static_cast<uint64_t>(i)];
    EXPECT_EQ(stored, Crc32(after.data() + crcPos + 4, span.end - crcPos - 4));
  }
  // The new value is the measured time, in ticks, as a float of the same width.
  EXPECT_NEAR(DecodeBEFloat(after.data() + row.durationPos, row.durationLength), row.expectedLastTime,
              row.expectedLastTime * 1e-6);
  uint8_t expected[8];
  NewDurationBytes(row.expectedLastTime, row.durationLength, expected);
  EXPECT_EQ(0, std::memcmp(after.data() + row.durationPos, expected, row.durationLength));
  EXPECT_TRUE(SameTime(MTime(path), kOldTime));

  // A real reader takes the repaired file and sees the new duration.
  if (MkvInfo(row.Path()).first == 0) {
    const auto [status, text] = MkvInfo(path);
    EXPECT_EQ(status, 0) << text;
    const uint32_t ms = row.expectedLastTime;
    const std::string shown =
        Format("Duration: %02u:%02u:%02u.%03u000000", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }

  // The backup holds the bytes from before, and the time the file had.
  const auto info = ReadWholeFile(path + ".Vantrolisca");
  const auto timed = SplitTimedBackup(info);
  ASSERT_TRUE(timed);
  ASSERT_EQ(timed->body.size(), 24 + row.durationLength);
  EXPECT_EQ(timed->body[11], 1);
  EXPECT_EQ(0, std::memcmp(timed->body.data() + 24, original.data() + row.durationPos, row.durationLength));
  EXPECT_TRUE(SameTime(timed->time, kOldTime));

  // A second run finds the very bytes it would write: nothing written, the
  // file's time untouched, the backup as it was.
  ui.events.clear();
  ui.keepUpdate = false;
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::AlreadyCorrect);
  ui.keepUpdate = true;
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"時間情報を書き換える必要はありません"});
  EXPECT_EQ(ReadWholeFile(path), after);
  EXPECT_TRUE(SameTime(MTime(path), kOldTime));

  // A run after the Duration changed again keeps the first backup.
  Bytes changed = after;
  std::fill_n(changed.begin() + static_cast<long>(row.durationPos), row.durationLength, uint8_t{0});
  WriteFile(path, changed);
  SetMTime(path, kOldTime);
  ui.events.clear();
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  EXPECT_EQ(ReadWholeFile(path + ".Vantrolisca"), info);
  EXPECT_FALSE(ui.Logged("情報ファイルを作ります"));

  // Restore gives back the original file, byte for byte, CRC-32 included.
  ui.events.clear();
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(ReadWholeFile(path), original);
  EXPECT_TRUE(SameTime(MTime(path), kOldTime));
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"元に戻しました"});
  EXPECT_TRUE(FileFound(path + ".Vantrolisca"));
}

INSTANTIATE_TEST_SUITE_P(Real, RepairEachFixture, ::testing::ValuesIn(RepairableRows()),
                         [](const auto& p) { return FixtureTestName(p.param.file); });

// Recordings with no Duration at all, each with the room the independent
// walker found in its head.
std::vector<FixtureRow> AddableRows() {
  std::vector<FixtureRow> out;
  for (const auto& r : LoadFixtureRows())
    if (r.Addable()) out.push_back(r);
  return out;
}

// The lines where mkvinfo complains.
std::vector<std::string> Complaints(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find("Warning") != std::string::npos || line.find("Error") != std::string::npos) out.push_back(line);
  return out;
}

class AddEachFixture : public Commands, public ::testing::WithParamInterface<FixtureRow> {};

TEST_P(AddEachFixture, RunAddsTheDurationInPlaceAndRestoreGivesTheOriginalBack) {
  const FixtureRow& row = GetParam();
  const std::string path = Copy(row);
  ASSERT_TRUE(row.firstClusterPos.has_value());

  // Check-only says what Run would do, and writes nothing.
  ui.notWrite = true;
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::CheckedAddable);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Durationを書き込む必要があります"});
  EXPECT_EQ(ReadWholeFile(path), original);
  EXPECT_EQ(ui.Texts(SurfaceEvent::PlayTime).back(), "Durationなし");
  EXPECT_TRUE(ui.Logged("Durationがありません"));
  ui.notWrite = false;
  ui.events.clear();

  const RunReport run = RunFromWindow(ui);
  ASSERT_EQ(run.outcome, RunOutcome::Added) << testing::PrintToString(ui.Messages());
  // Its own words: nothing stood there to be rewritten.
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Durationを書き込みました"});
  EXPECT_EQ(TicksOf(run), row.expectedLastTime);
  // The room and region the walker found.
  EXPECT_EQ(RoomName(run.change.value().room.value().kind), row.roomKind);
  EXPECT_EQ(run.change.value().regionPos, row.roomPos.value_or(0));
  EXPECT_EQ(run.change.value().oldBytes.size(), row.roomLength.value_or(0));
  EXPECT_TRUE(ui.Logged(Format("Region %llX %d", static_cast<unsigned long long>(run.change.value().regionPos),
                               static_cast<int>(run.change.value().oldBytes.size()))));

  // Same size; from the first Cluster on nothing moved; only the region changed.
  const auto after = ReadWholeFile(path);
  ASSERT_EQ(after.size(), original.size());
  EXPECT_TRUE(std::equal(after.begin() + static_cast<long>(*row.firstClusterPos), after.end(),
                         original.begin() + static_cast<long>(*row.firstClusterPos)));
  for (uint64_t at : DiffOffsets(original, after))
    EXPECT_TRUE(at >= run.change.value().regionPos &&
                at < run.change.value().regionPos + run.change.value().oldBytes.size())
        << "byte " << at;
  EXPECT_EQ(Bytes(after.begin() + static_cast<long>(run.change.value().regionPos),
                  after.begin() + static_cast<long>(run.change.value().regionPos + run.change.value().newBytes.size())),
            run.change.value().newBytes);
  EXPECT_NEAR(DecodeBEFloat(after.data() + run.change.value().durationPos, run.change.value().durationLength),
              row.expectedLastTime, 1e-3);
  EXPECT_TRUE(SameTime(MTime(path), kOldTime));

  // A real reader sees the measured duration, and complains of nothing new.
  const auto [before, beforeText] = MkvInfo(row.Path());
  const auto [status, text] = MkvInfo(path);
  EXPECT_EQ(status, before) << text;
  // mkvinfo works the time out in floating point: 1.007 s may show as 1.006999999.
  const size_t at = text.find("+ Duration: ");
  ASSERT_NE(at, std::string::npos) << text;
  unsigned h = 0, m = 0, sec = 0, ns = 0;
  ASSERT_EQ(std::sscanf(text.c_str() + at, "+ Duration: %u:%u:%u.%u", &h, &m, &sec, &ns), 4) << text;
  const double shownMs = ((h * 60.0 + m) * 60.0 + sec) * 1000.0 + ns / 1e6;
  EXPECT_NEAR(shownMs, row.expectedLastTime, 1e-3) << text;
  EXPECT_EQ(Complaints(text), Complaints(beforeText));

  // The backup is a record of the whole region, before and after.
  const auto info = BackupBody(ReadWholeFile(path + ".Vantrolisca"));
  ASSERT_EQ(info.size(), 44 + 2 * run.change.value().oldBytes.size());
  EXPECT_EQ(info[11], 2);
  EXPECT_TRUE(std::equal(run.change.value().oldBytes.begin(), run.change.value().oldBytes.end(), info.begin() + 44));
  EXPECT_TRUE(std::equal(run.change.value().oldBytes.begin(), run.change.value().oldBytes.end(),
                         original.begin() + static_cast<long>(run.change.value().regionPos)));

  // A second Run finds its own Duration right; a Run after the payload changed
  // rewrites it and keeps the first backup.
  ui.events.clear();
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::AlreadyCorrect);
  Bytes changed = after;
  std::fill_n(changed.begin() + static_cast<long>(run.change.value().durationPos), run.change.value().durationLength,
              uint8_t{0});
  WriteFile(path, changed);
  SetMTime(path, kOldTime);
  ui.events.clear();
  EXPECT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  EXPECT_EQ(BackupBody(ReadWholeFile(path + ".Vantrolisca")), info);

  // Restore gives back the original, byte for byte, with its time.
  ui.events.clear();
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(ReadWholeFile(path), original);
  EXPECT_TRUE(SameTime(MTime(path), kOldTime));
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"元に戻しました"});
}

INSTANTIATE_TEST_SUITE_P(Real, AddEachFixture, ::testing::ValuesIn(AddableRows()),
                         [](const auto& p) { return FixtureTestName(p.param.file); });

// The JavaScript muxers' recordings with room: webm-muxer's streaming ones,
// whose room is the Void inside the video TrackEntry.
std::vector<FixtureRow> JsAddableRows() {
  std::vector<FixtureRow> out;
  for (const auto& r : LoadJsFixtureRows())
    if (r.Addable()) out.push_back(r);
  return out;
}

INSTANTIATE_TEST_SUITE_P(JsMuxers, AddEachFixture, ::testing::ValuesIn(JsAddableRows()),
                         [](const auto& p) { return FixtureTestName(p.param.file); });

}  // namespace
