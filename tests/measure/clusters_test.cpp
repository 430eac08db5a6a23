// The walk over the Segment's children from the first Cluster: Info and the
// last Clusters found, where it stops, the gauge it moves.
#include <gtest/gtest.h>

#include <vector>

#include "measure/clusters.h"
#include "repair/file_source.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/scan_fixture.h"

namespace {

// The gauge's values while the Segment is walked: before the stage after it.
std::vector<int> SegmentProgress(const RecordingSurface& ui) {
  std::vector<int> out;
  for (const SurfaceEvent& e : ui.events) {
    if (e.kind == SurfaceEvent::Stage && e.value == 1) break;
    if (e.kind == SurfaceEvent::Progress) out.push_back(e.value);
  }
  return out;
}

TEST_F(ScanTest, SegmentFindsInfoAndLastCluster) {
  const Bytes seekHead = Element(0x114D9B74, Bytes(20, 0));
  const Bytes info = Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, 5000.0)});
  const Bytes tracks = Element(0x1654AE6B, Bytes(30, 0));
  const Bytes c1 = Cluster(0, {SimpleBlock(0), SimpleBlock(40)});
  const Bytes c2 = Cluster(80, {SimpleBlock(0), SimpleBlock(40, 300)});
  const Bytes cues = Element(0x1C53BB6B, Bytes(12, 0));
  const Bytes file = Matroska(Cat({seekHead, info, tracks, c1, c2, cues}));
  FileRec rec = Open(file);
  const uint64_t start = EbmlHeader().size() + 12;
  m = MeasureFile(&rec, ui);
  const uint64_t infoPos = start + seekHead.size();
  EXPECT_EQ(m.info->element.DataPos(), infoPos + 5);
  EXPECT_EQ(m.info->element.pos, infoPos);
  EXPECT_EQ(m.info->element.size, info.size() - 5);
  const uint64_t c2Pos = infoPos + info.size() + tracks.size() + c1.size();
  EXPECT_EQ(m.clusters.LastPos(), c2Pos);
  EXPECT_EQ(m.clusters.recent.back().size, c2.size() - 6);
  const auto progress = SegmentProgress(ui);
  ASSERT_EQ(progress.size(), 6u);
  EXPECT_EQ(progress.back(), static_cast<int>((file.size() - start) * 100 / file.size()));
  EXPECT_TRUE(CloseFileRec(&rec));
}

TEST_F(ScanTest, SegmentKeepsTheLastClusters) {
  // Ten Clusters: the last eight are kept, oldest first, for the end to be looked for in.
  Bytes children = Info({Float8(0x4489, 1.0)});
  std::vector<uint64_t> starts;
  const uint64_t start = EbmlHeader().size() + 12;
  for (uint32_t i = 0; i < 10; ++i) {
    starts.push_back(start + children.size());
    children = Cat({children, Cluster(i * 100, {SimpleBlock(0)})});
  }
  FileRec rec = Open(Matroska(children));
  m = MeasureFile(&rec, ui);
  ASSERT_EQ(m.clusters.recent.size(), 8u);
  EXPECT_EQ(m.clusters.recent.front().pos, starts[2]);
  EXPECT_EQ(m.clusters.recent.back().pos, starts[9]);
  EXPECT_EQ(m.clusters.first->pos, starts[0]);
  EXPECT_EQ(m.clusters.LastPos(), starts[9]);
  EXPECT_TRUE(CloseFileRec(&rec));
}

TEST_F(ScanTest, SegmentStopsAtZeroByteAndAtShortHeader) {
  const Bytes info = Info({Float8(0x4489, 1.0)});
  const Bytes c1 = Cluster(0, {SimpleBlock(0)});
  // A zero-filled tail: the walk stops at its first byte.
  Bytes file = Matroska(Cat({info, c1}), true);
  file.resize(file.size() + 64, 0);
  FileRec rec = Open(file);
  const uint64_t start = EbmlHeader().size() + 12;
  m = MeasureFile(&rec, ui);
  EXPECT_EQ(m.clusters.LastPos(), start + info.size());
  EXPECT_TRUE(CloseFileRec(&rec));

  // A file ending inside the next Cluster's ID: that partial header is not taken.
  Bytes cut = Matroska(Cat({info, c1}), true);
  cut.push_back(0x1F);
  cut.push_back(0x43);
  rec = Open(cut);
  m = MeasureFile(&rec, ui);
  EXPECT_EQ(m.clusters.LastPos(), start + info.size());
  EXPECT_TRUE(CloseFileRec(&rec));
}

// A Segment of unknown size (a live or killed recording) moves the gauge by
// the file: its all-ones size would keep it at 0 until the scan ends.
TEST_F(ScanTest, SegmentOfUnknownSizeMovesTheGauge) {
  const Bytes info = Info({Float8(0x4489, 1.0)});
  const Bytes file = Matroska(Cat({info, Cluster(0, {SimpleBlock(0, 400)}), Cluster(500, {SimpleBlock(0, 400)}),
                                   Cluster(1000, {SimpleBlock(0, 400)})}),
                              true);
  FileRec rec = Open(file);
  m = MeasureFile(&rec, ui);
  const auto progress = SegmentProgress(ui);
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_GT(progress[1], 0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LT(progress[2], 100);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(CloseFileRec(&rec));
}

TEST_F(ScanTest, SegmentStartPastEndReadsNothing) {
  const Bytes file = Matroska(Bytes(4, 0xEC));
  FileRec rec = Open(file);
  FileSource source(&rec);
  const uint64_t readsBefore = gFileIoCounters.reads;
  const ClusterList list = WalkClusters(source, file.size(), file.size(), [](uint64_t) { return true; });
  EXPECT_EQ(gFileIoCounters.reads, readsBefore);
  EXPECT_TRUE(list.recent.empty());
  EXPECT_TRUE(CloseFileRec(&rec));
}

}  // namespace
