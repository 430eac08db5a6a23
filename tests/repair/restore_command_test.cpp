// Restore after a Run: what it checks before it writes (the region, a Duration
// standing, the backup's own), its account with the file's time, Info's CRC-32.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "app/window_commands.h"
#include "matroska/head.h"
#include "repair/commands.h"
#include "repair/info_file.h"
#include "tests/support/commands_fixture.h"
#include "tests/support/file_checks.h"
#include "tests/support/mkv_builder.h"

namespace {

// Restore of an added Duration writes only where what was written still
// stands. Here another program rewrote a byte of the region after the
// addition: the new element's own (a Void in Info), or one of an element the
// addition moved (a top Void: the SeekHead's CRC-32, the Duration untouched).
TEST_F(Commands, RestoreOfAnAddedDurationChecksTheRegion) {
  for (const char* name : {"ffmpeg_killed.mkv", "ffmpeg_pipe.mkv"}) {
    SCOPED_TRACE(name);
    const std::string path = Copy(FixtureOf(name));
    ui.events.clear();
    const RunReport run = RunFromWindow(ui);
    ASSERT_EQ(run.outcome, RunOutcome::Added);
    ASSERT_LT(run.change.value().regionPos, run.change.value().durationPos);
    Bytes other = ReadWholeFile(path);
    other[run.change.value().regionPos] ^= 0xFF;
    WriteFile(path, other);
    ui.events.clear();
    EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::InfoBad);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"情報ファイルの内容に不備があります"});
    EXPECT_EQ(ReadWholeFile(path), other);
  }
}

TEST_F(Commands, RestoreAfterASecondFixWithAWideCrcSizeField) {
  const Bytes children = Cat({UInt(0x2AD7B1, 1000000), Element(0xEC, Bytes(12, 0))});
  const uint32_t crc = Crc32(children.data(), children.size());
  const Bytes crcElement{0xBF,
                         0x40,
                         0x04,
                         static_cast<uint8_t>(crc),
                         static_cast<uint8_t>(crc >> 8),
                         static_cast<uint8_t>(crc >> 16),
                         static_cast<uint8_t>(crc >> 24)};
  const Bytes file = Matroska(Cat({Info({crcElement, children}), Cluster(1000, {SimpleBlock(20)})}), true);
  const std::string path = Made("widecrc.mkv", file);
  ASSERT_EQ(RunFromWindow(ui).outcome, RunOutcome::Added);
  InfoRecord saved;
  ASSERT_EQ(ReadInfoFile(path + ".Vantrolisca", saved), InfoFileStatus::Good);
  const uint64_t infoDataPos = EbmlHeader().size() + 12 + 5;
  EXPECT_EQ(saved.CrcPos, infoDataPos + 3);
  // Made by an older release, whose record knows nothing of the file: a file
  // that grew since its fix would be another file to a bound one.
  saved.Fields.clear();
  WriteFile(path + ".Vantrolisca", EncodeInfoRecord(saved));

  // The recording went on: a second fix rewrites the added Duration and the CRC-32.
  const Bytes more = Cluster(2000, {SimpleBlock(20)});
  std::ofstream(path, std::ios::app | std::ios::binary)
      .write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
  ASSERT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  ui.events.clear();
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(ReadWholeFile(path), Cat({file, more}));
}

TEST_F(Commands, RestoreAccountWithKeepTime) {
  const std::string path = Copy(FixtureOf("mkvmerge_blockgroups_cut_blockdata.mkv"));
  ASSERT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  ui.events.clear();
  ui.notWrite = true;  // has no effect on Restore
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  const auto log = ui.Log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "1");
  EXPECT_EQ(log[1], "ファイルの更新日時を取得しました");
  EXPECT_EQ(log[2].back(), ' ');
  EXPECT_EQ(log[3], "1");
  // Restoring twice leaves the same file.
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(ReadWholeFile(path), original);
}

// An Info CRC-32 untrue for the Duration that stands, and true for the one a
// fix writes (the fuzzer found such bytes): the fix makes it true without
// writing it, and Restore puts the file back as it was, that CRC-32 untrue
// again, from the CRC-32 the backup recorded.
TEST_F(Commands, RestorePutsBackAnInfoCrcThatWasNotTrue) {
  const FixtureRow row = FixtureOf("ffmpeg_mkv_cut_blockdata.mkv");
  ASSERT_TRUE(row.infoCrc);
  const std::string path = Copy(row);
  ASSERT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  Bytes untrue = ReadWholeFile(path);
  std::copy_n(original.begin() + static_cast<long>(row.durationPos), row.durationLength,
              untrue.begin() + static_cast<long>(row.durationPos));
  ASSERT_EQ(::unlink((path + ".Vantrolisca").c_str()), 0);
  WriteFile(path, untrue);
  ui.events.clear();
  ASSERT_EQ(RunFromWindow(ui).outcome, RunOutcome::Rewritten);
  const Bytes fixed = ReadWholeFile(path);
  for (uint64_t at : DiffOffsets(untrue, fixed)) {
    EXPECT_TRUE(at >= row.durationPos && at < row.durationPos + row.durationLength) << "byte " << at << " changed";
  }
  ui.events.clear();
  EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(ReadWholeFile(path), untrue);
}

TEST_F(Commands, RestoreWritesOnlyWhereADurationStands) {
  const std::string path = Copy(FixtureOf("gst_cut_blockdata.mkv"));
  auto record = [&](uint64_t pos, uint32_t length) {
    Bytes r{'V', 'a', 'n', 't', 'r', 'o', 'l', 'i', 's', 'c', 'a', 1};
    for (int i = 0; i < 8; ++i) r.push_back(static_cast<uint8_t>(pos >> (8 * i)));
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(length >> (8 * i)));
    for (uint32_t i = 0; i < length; ++i) r.push_back(0x11);
    WriteFile(path + ".Vantrolisca", r);
  };
  const std::pair<uint64_t, uint32_t> wrong[] = {
      {237 + 1, 8},                // one byte off
      {237, 4},                    // the wrong length
      {0, 8},                      // the start of the file
      {0x8000000000000000ULL, 8},  // a position no seek reaches
      {original.size() - 2, 8},    // past the end
  };
  for (auto [pos, length] : wrong) {
    ui.events.clear();
    record(pos, length);
    EXPECT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::InfoBad) << pos;
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"情報ファイルの内容に不備があります"});
    EXPECT_EQ(ReadWholeFile(path), original);
  }
}

}  // namespace
