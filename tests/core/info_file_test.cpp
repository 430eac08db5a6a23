/*
 * Checks the small file that keeps a Duration's position, length and bytes, from writing to
 * reading back. SetDuration loads the shared gRunState, MakeInfoFile writes the file from it, and
 * ReadInfoFile fills an InfoRecord and says whether the file was good, bad or missing. The state
 * therefore has to be set before a file is made. Failed writes and the limits on the file's name
 * are tested as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "measure/run_state.h"
#include "repair/info_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"

namespace {

// Replaces the whole run state, so nothing of an earlier row remains. The length is stored as
// given but at most 8 bytes are copied, so a longer input cannot run past gDurationByte.
void SetDuration(uint64_t pos, std::vector<uint8_t> bytes) {
  gRunState = RunState{};
  gRunState.gDurationPos = pos;
  gRunState.gDurationByteLength = static_cast<uint32_t>(bytes.size());
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 8), gRunState.gDurationByte);
}

TEST(InfoFile, LayoutAndRoundTrip) {
  TempDir dir;
  RecordingSurface ui;
  // Eleven letters and a version byte, 12 bytes in all. The position follows in 8 bytes and the
  // length in 4, both lowest byte first, then the payload: 0x1234 is stored as 34 12 and six
  // zeros.
  const Bytes magic{'V', 'a', 'n', 't', 'r', 'o', 'l', 'i', 's', 'c', 'a', 0x01};
  struct Row {
    uint64_t pos;
    Bytes payload;
    Bytes expected;
  };
  const Bytes d8{0x40, 0xAA, 0x90, 0, 0, 0, 0, 0x01};
  const Bytes d4{0x45, 0x54, 0x80, 0x00};
  // The last row's position needs five bytes and would come back wrong if it were kept in 32 bits.
  const Row rows[] = {
      {0x1234, d8, Cat({magic, Bytes{0x34, 0x12, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0}, d8})},
      {0x1234, d4, Cat({magic, Bytes{0x34, 0x12, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}, d4})},
      {0x1234, {}, Cat({magic, Bytes{0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}})},
      {0x123456789AULL, d8, Cat({magic, Bytes{0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 8, 0, 0, 0}, d8})},
  };
  for (const auto& r : rows) {
    SetDuration(r.pos, r.payload);
    const std::string path = dir.Path("a.mkv.Vantrolisca");
    // All rows use the same name, and MakeInfoFile does not replace a name already taken, so the
    // file of the row before has to go first.
    RemoveFile(path);
    FileRec work;
    ASSERT_TRUE(MakeInfoFile(ui, &work, path));
    EXPECT_EQ(ReadWholeFile(path), r.expected);
    EXPECT_EQ(FileFound(path + ".tmp"), 1);
    InfoRecord back;
    ASSERT_EQ(ReadInfoFile(path, back), InfoFileStatus::Good);
    EXPECT_EQ(back.DurationPos, r.pos);
    EXPECT_EQ(back.DurationByteLength, r.payload.size());
    EXPECT_TRUE(std::equal(r.payload.begin(), r.payload.end(), back.DurationByte));
  }
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(InfoFile, ReadOutcomes) {
  TempDir dir;
  const Bytes good = Cat({Bytes{'V', 'a', 'n', 't', 'r', 'o', 'l', 'i', 's', 'c', 'a', 0x07},
                          Bytes{0x10, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}});
  Bytes lower = good;
  lower[0] = 'v';
  Bytes tooLong = good;
  // Byte 20 is the low byte of the length, behind 12 of magic and 8 of position; 9 is more than
  // the 8 bytes a Duration can have.
  tooLong[20] = 9;
  // Leaves 3 payload bytes where the length promises 4.
  const Bytes cut(good.begin(), good.end() - 1);
  const std::pair<Bytes, InfoFileStatus> rows[] = {
      {good, InfoFileStatus::Good},  // any version byte is read
      {lower, InfoFileStatus::Bad},
      {tooLong, InfoFileStatus::Bad},
      {cut, InfoFileStatus::Bad},
      {Bytes{}, InfoFileStatus::Bad},
  };
  for (const auto& [bytes, status] : rows) {
    const std::string path = dir.Path("x.Vantrolisca");
    WriteFile(path, bytes);
    InfoRecord r;
    EXPECT_EQ(ReadInfoFile(path, r), status);
  }
  InfoRecord r;
  // A file that is not there is told apart from one that cannot be read as a record.
  EXPECT_EQ(ReadInfoFile(dir.Path("none.Vantrolisca"), r), InfoFileStatus::Missing);
}

TEST(InfoFile, FailuresLeaveNothingBehind) {
  TempDir dir;
  RecordingSurface ui;
  SetDuration(100, {1, 2, 3, 4});
  FileRec work;
  EXPECT_FALSE(MakeInfoFile(ui, &work, dir.Path("no/such/folder/a.mkv.Vantrolisca")));
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"情報ファイルが作れませんでした"});

  // A name already taken (by a folder here) is never replaced.
  ui.events.clear();
  const std::string taken = dir.Path("b.mkv.Vantrolisca");
  std::filesystem::create_directory(taken);
  EXPECT_FALSE(MakeInfoFile(ui, &work, taken));
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"情報ファイルが作れませんでした"});
  EXPECT_EQ(FileFound(taken + ".tmp"), 1);

  // A temporary name planted as a link does not lead the write elsewhere.
  ui.events.clear();
  const std::string victim = dir.Path("victim");
  WriteFile(victim, Bytes{1, 2, 3});
  const std::string path = dir.Path("c.mkv.Vantrolisca");
  std::filesystem::create_symlink(victim, path + ".tmp");
  EXPECT_TRUE(MakeInfoFile(ui, &work, path));
  // The linked file keeps its three bytes, so the write did not follow the link, and yet the call
  // succeeds.
  EXPECT_EQ(ReadWholeFile(victim), (Bytes{1, 2, 3}));
  // 12 + 8 + 4 + 4 payload bytes = 28.
  EXPECT_EQ(ReadWholeFile(path).size(), 28u);
}

TEST(InfoFile, NameLengthLimit) {
  std::string info;
  EXPECT_TRUE(InfoFileName("/videos/a.mkv", info));
  EXPECT_EQ(info, "/videos/a.mkv.Vantrolisca");
  // The extension has 12 characters: 243 + 12 = 255 is accepted, 244 + 12 = 256 is not.
  EXPECT_TRUE(InfoFileName("/v/" + std::string(243, 'n'), info));  // 255 with the extension
  EXPECT_FALSE(InfoFileName("/v/" + std::string(244, 'n'), info));
  std::string deep;
  while (deep.size() < 4100) deep += "/" + std::string(100, 'd');
  // Here the last name is short, but the folders alone come to 41 * 101 = 4141 characters, so the
  // length of the whole path is limited too.
  EXPECT_FALSE(InfoFileName(deep + "/a.mkv", info));
}

}  // namespace
