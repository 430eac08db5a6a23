// Files over 4 GiB, built sparse at test time.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>

#include "app/window_commands.h"
#include "port/format.h"
#include "repair/commands.h"
#include "tests/support/file_checks.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/recording_surface.h"
#include "tests/support/sparse_file.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks that measuring, rewriting and restoring work with positions that do not fit in 32 bits.
// MakeBig lays out a sparse file whose Info and Clusters lie past 4 GiB and records where each
// part landed; one test measures that file, the other runs the repair and the restore on it and
// looks at the bytes around the Duration.
constexpr uint64_t kGiB = 1ULL << 30;

struct BigFile {
  std::string path;
  uint64_t infoPos = 0;
  uint64_t durationPos = 0;
  uint64_t lastClusterPos = 0;
  uint64_t size = 0;
};

// EBML header, a Segment declared larger than the file (a cut recording), a
// Void hole of about 4.5 GiB, then Info and Clusters beyond 4 GiB.
BigFile MakeBig(const TempDir& dir) {
  BigFile f;
  f.path = dir.Path("big.mkv");
  SparseFile out(f.path);
  const Bytes ebml = EbmlHeader();
  // The 12 bytes are the Segment's 4-byte ID and its 8-byte size field.
  const uint64_t segmentData = ebml.size() + 12;
  // The 9 bytes are the Void's 1-byte ID and its 8-byte size field; its 4.5 GiB of content
  // follows.
  const uint64_t voidEnd = segmentData + 9 + 4 * kGiB + kGiB / 2;
  const Bytes info = Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, 1234.0)});
  const Bytes c1 = Cluster(0, {SimpleBlock(0), SimpleBlock(40)});
  const Bytes c2 = Cluster(7000, {SimpleBlock(0), BlockGroup(33), SimpleBlock(66, 200)});
  f.infoPos = voidEnd;
  // Holds only while the Duration is the last child of Info, since its 8 payload bytes are then
  // the last 8 of the element.
  f.durationPos = voidEnd + info.size() - 8;
  f.lastClusterPos = voidEnd + info.size() + c1.size();
  f.size = f.lastClusterPos + c2.size() - 100;  // cut inside the last block's data
  const Bytes c2cut(c2.begin(), c2.end() - 100);
  const uint64_t declared = f.size - segmentData + 5 * kGiB;  // more than 4 GiB, past the end
  // Only the headers here and the tail at voidEnd are written; the Void's content between them
  // stays a hole.
  out.Put(0, Cat({ebml, IdBytes(0x18538067), SizeField(declared, 8), Bytes{0xEC},
                  SizeField(voidEnd - segmentData - 9, 8)}));
  out.Put(voidEnd, Cat({info, c1, c2cut}));
  EXPECT_TRUE(out.ok());
  return f;
}

TEST(LargeFile, MeasuresBeyond4GiB) {
  TempDir dir;
  const BigFile big = MakeBig(dir);
  RecordingSurface ui;
  FileRec file;
  ASSERT_TRUE(OpenFileRec(&file, big.path, GENERIC_READ));
  EXPECT_EQ(file.size, big.size);
  Measurement m;
  testing::internal::CaptureStdout();
  const uint32_t last = MeasuredTicks(ui, &file, &m);
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(CloseFileRec(&file));
  // 7033 is the Cluster's 7000 plus the BlockGroup's 33. Counting the cut block at 66 would give
  // 7066.
  EXPECT_EQ(last, 7033u);  // the cut block does not count
  EXPECT_EQ(m.clusters.LastPos(), big.lastClusterPos);
  // Info's content starts after a 4-byte ID and a 1-byte size, which is enough for so short a
  // body.
  EXPECT_EQ(m.info->element.DataPos(), big.infoPos + 5);
  EXPECT_EQ(m.duration.value().payloadPos, big.durationPos);
  EXPECT_DOUBLE_EQ(m.duration.value().seconds.value(), 1.234);
  // Log lines keep the low 32 bits of positions.
  EXPECT_TRUE(ui.Logged(Format("Segment Infomation %X Last Cluster %X", static_cast<uint32_t>(big.infoPos),
                               static_cast<uint32_t>(big.lastClusterPos))));
  EXPECT_NE(trace.find("Segment Size "), std::string::npos);
}

TEST(LargeFile, RunAndRestoreWriteAtTheFull64BitPosition) {
  TempDir dir;
  const BigFile big = MakeBig(dir);
  RecordingSurface ui;
  ui.fileName = big.path;
  // Reads 64 bytes starting 32 before the Duration payload, so the payload sits at indexes 32 to
  // 39 with its neighbours on both sides. The file is closed again before Run or Restore opens it.
  auto around = [&] {
    FileRec f;
    EXPECT_TRUE(OpenFileRec(&f, big.path, GENERIC_READ));
    std::vector<uint8_t> bytes(64);
    ReadFileRecAt(&f, big.durationPos - 32, bytes.data(), 64);
    EXPECT_TRUE(CloseFileRec(&f));
    return bytes;
  };
  const auto before = around();
  const RunReport run = RunFromWindow(ui);
  ASSERT_EQ(run.outcome, RunOutcome::Rewritten);
  EXPECT_TRUE(ui.Logged(Format("Duration %" PRIX64, big.durationPos)));
  const auto after = around();
  for (uint64_t at : DiffOffsets(before, after)) EXPECT_TRUE(at >= 32 && at < 40) << at;
  // 7033 is 4096 + 2937, and 2937 is 0xB79, which gives the leading bytes 40 BB 79. This check
  // also catches a write at a position cut to 32 bits: that would land in the Void and leave the
  // window unchanged, which the loop above accepts.
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 32, after.begin() + 40),
            (std::vector<uint8_t>{0x40, 0xBB, 0x79, 0, 0, 0, 0, 0}));  // 7033.0
  EXPECT_EQ(std::filesystem::file_size(big.path), big.size);
  ui.events.clear();
  ASSERT_EQ(RestoreFromWindow(ui).outcome, RestoreOutcome::Restored);
  EXPECT_EQ(around(), before);
}

}  // namespace
