/*
 * Drives the FileRec calls against real files in temporary directories, checking what each call
 * returns and what it leaves in the record's size and position. Every test that touches the disk
 * makes its own directory, so none depends on another having run. Where consecutive writes are
 * checked, the record is flushed and closed before the file is read back by name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "fileio/filerec.h"
#include "tests/support/temp_dir.h"

// Each byte equals its offset, so a value read back tells where it came from: 99 can only be the
// last byte.
static std::vector<uint8_t> Bytes100() {
  std::vector<uint8_t> b(100);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

namespace {

TEST(FileRec, OpenMissingLeavesSize) {
  TempDir dir;
  FileRec rec;
  rec.size = 77;
  EXPECT_FALSE(OpenFileRec(&rec, dir.Path("nope.mkv"), GENERIC_READ));
  EXPECT_EQ(rec.size, 77u);
  EXPECT_FALSE(CloseFileRec(&rec));  // closing a failed open does nothing
}

TEST(FileRec, DirectoriesAreFoundButNotOpened) {
  TempDir dir;
  FileRec rec;
  // Being found does not mean a path can be opened: the same directory is refused below.
  EXPECT_TRUE(FileFound(dir.path()));
  EXPECT_FALSE(FileFound(dir.Path("missing")));
  EXPECT_FALSE(OpenFileRec(&rec, dir.path(), GENERIC_READ));
}

TEST(FileRec, SizesAndPositionsBeyond4GiB) {
  TempDir dir;
  // The sizes lie below, at and above 2^32. Cut to 32 bits, 4294967296 would show as 0.
  for (uint64_t size : {uint64_t{3000000000}, uint64_t{4294967296}, uint64_t{5000000010}}) {
    const std::string path = dir.Path("big");
    WriteFile(path, {});
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    FileRec rec;
    ASSERT_TRUE(OpenFileRec(&rec, path, GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(rec.size, size);
    // For the two smaller sizes this target lies past the end, so a seek is not bounded by the
    // file's size.
    EXPECT_EQ(SeekFileRec(&rec, 5000000000, FILE_BEGIN), 5000000000u);
    EXPECT_EQ(rec.position, 5000000000u);
    EXPECT_TRUE(CloseFileRec(&rec));
  }
  // A write far out lands at its 64-bit position.
  const std::string path = dir.Path("big");
  // Reopens the 5000000010-byte file left by the loop's last pass. An offset cut to 32 bits would
  // put the write at 3 instead of 4294967299.
  FileRec rec;
  ASSERT_TRUE(OpenFileRec(&rec, path, GENERIC_READ | GENERIC_WRITE));
  SeekFileRec(&rec, 4294967296 + 3, FILE_BEGIN);
  const uint8_t b = 0xAB;
  EXPECT_EQ(WriteFileRec(&rec, &b, 1), 1u);
  uint8_t back[2] = {};
  EXPECT_EQ(ReadFileRecAt(&rec, 4294967296 + 2, back, 2), 2u);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[1], 0xAB);
  EXPECT_TRUE(CloseFileRec(&rec));
}

TEST(FileRec, ShortReadAtTheEnd) {
  TempDir dir;
  const std::string path = dir.Path("f");
  WriteFile(path, Bytes100());
  FileRec rec;
  ASSERT_TRUE(OpenFileRec(&rec, path, GENERIC_READ));
  uint8_t buf[16];
  std::fill(std::begin(buf), std::end(buf), 0xEE);
  EXPECT_EQ(ReadFileRecAt(&rec, 90, buf, 16), 10u);
  EXPECT_EQ(rec.position, 100u);
  EXPECT_EQ(buf[9], 99);
  EXPECT_EQ(buf[10], 0xEE);  // the rest of the buffer is left as it was
  EXPECT_EQ(ReadFileRec(&rec, buf, 16), 0u);
  EXPECT_EQ(rec.position, 100u);
  EXPECT_TRUE(CloseFileRec(&rec));
}

TEST(FileRec, WritesFollowOneAnotherAndLeavePosition) {
  TempDir dir;
  const std::string path = dir.Path("f");
  WriteFile(path, Bytes100());
  FileRec rec;
  ASSERT_TRUE(OpenFileRec(&rec, path, GENERIC_READ | GENERIC_WRITE));
  SeekFileRec(&rec, 40, FILE_BEGIN);
  for (uint8_t b : {uint8_t{0xA1}, uint8_t{0xA2}, uint8_t{0xA3}}) EXPECT_EQ(WriteFileRec(&rec, &b, 1), 1u);
  // The bytes land at 40, 41 and 42 while position stays 40, so position does not tell where the
  // next write goes.
  EXPECT_EQ(rec.position, 40u);
  EXPECT_TRUE(FlushFileRec(&rec));
  EXPECT_TRUE(CloseFileRec(&rec));
  const auto back = ReadWholeFile(path);
  ASSERT_EQ(back.size(), 100u);
  EXPECT_EQ(back[39], 39);
  EXPECT_EQ(back[40], 0xA1);
  EXPECT_EQ(back[41], 0xA2);
  EXPECT_EQ(back[42], 0xA3);
  EXPECT_EQ(back[43], 43);
}

TEST(FileRec, SeekRefusesNegativeTargets) {
  TempDir dir;
  const std::string path = dir.Path("f");
  WriteFile(path, Bytes100());
  FileRec rec;
  ASSERT_TRUE(OpenFileRec(&rec, path, GENERIC_READ));
  SeekFileRec(&rec, 10, FILE_BEGIN);
  // Refused: the pointer stays where it was, and so does what the seek gives.
  EXPECT_EQ(SeekFileRec(&rec, -1, FILE_BEGIN), 10u);
  // 10 + INT64_MAX overflows a signed 64-bit offset and is refused like a negative target.
  EXPECT_EQ(SeekFileRec(&rec, INT64_MAX, FILE_CURRENT), 10u);
  EXPECT_EQ(SeekFileRec(&rec, -5, FILE_END), 95u);
  EXPECT_EQ(SeekFileRec(&rec, 2, FILE_CURRENT), 97u);
  EXPECT_TRUE(CloseFileRec(&rec));
}

TEST(FileRec, CreateTruncates) {
  TempDir dir;
  const std::string path = dir.Path("f");
  WriteFile(path, Bytes100());
  FileRec rec;
  ASSERT_TRUE(CreateFileRec(&rec, path));
  EXPECT_TRUE(CloseFileRec(&rec));
  EXPECT_TRUE(ReadWholeFile(path).empty());
}

TEST(FileRec, ProgressPercent) {
  // Fractions are dropped, not rounded: 2 of 3 is 66.67 and gives 66.
  const std::pair<uint64_t, int32_t> cases[] = {{0, 0}, {3, 100}, {1, 33}, {2, 66}};
  for (auto [pos, pct] : cases) {
    FileRec rec;
    rec.size = 3;
    rec.position = pos;
    EXPECT_EQ(ProgressPercent(&rec), pct);
  }
  FileRec big;
  big.size = 10000000000ULL;
  // One byte short still gives 99.
  big.position = 9999999999ULL;
  EXPECT_EQ(ProgressPercent(&big), 99);
}

}  // namespace
