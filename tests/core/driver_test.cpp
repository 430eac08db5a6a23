// The measurement driver's account: log lines, stages, messages and results.
#include <gtest/gtest.h>

#include "measure/format.h"
#include "measure/measure.h"
#include "measure/run_state.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/recording_surface.h"
#include "tests/support/sparse_file.h"
#include "tests/support/temp_dir.h"

namespace {

// What one measurement leaves for the checks: the time FindLastTime returned and everything it
// told the surface.
struct Measured {
  uint32_t last;
  RecordingSurface ui;
};

// Writes the bytes as m.mkv and measures that file. The name is fixed, so a second call in the
// same folder replaces the first file. gRunState stays as the measurement left it, and a test can
// look into it until the next call.
Measured Measure(const TempDir& dir, const Bytes& bytes) {
  const std::string path = dir.Path("m.mkv");
  WriteFile(path, bytes);
  Measured m{};
  FileRec file;
  EXPECT_EQ(OpenFileRec(&file, path, GENERIC_READ), 0);
  // gRunState is shared by the whole process; without the reset a measurement would start from the
  // positions and flags of the one before.
  ResetRunState(gRunState);
  m.last = FindLastTime(m.ui, &file);
  CloseFileRec(&file);
  return m;
}

const Bytes kInfo = Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, 5000.0)});

TEST(Driver, Results) {
  struct Case {
    const char* name;
    Bytes cluster;
    uint32_t last;
    std::string resultLine;  // "" : none
  };
  // The expected time is the Cluster's time plus that of its last block, a SimpleBlock (A3) going
  // before a BlockGroup (A1): 120000 + 960 = 120960 although the BlockGroup at 980 is later. Block
  // times are signed, so -100 gives 119900.
  const Case cases[] = {
      {"SimpleBlock wins", Cluster(120000, {SimpleBlock(960), BlockGroup(980)}), 120960, "A3's TimeCode 120960"},
      {"BlockGroup only", Cluster(120000, {BlockGroup(950), BlockGroup(980)}), 120980, "A1's TimeCode 120980"},
      {"negative", Cluster(120000, {SimpleBlock(-100)}), 119900, "A3's TimeCode 119900"},
      {"block at 0 gives the Cluster's time", Cluster(120000, {SimpleBlock(0)}), 120000, "A3's TimeCode 120000"},
      {"no block", Cluster(120000, {}), 0, ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first Cluster, with its block at 5, must never supply the answer: even when the last
    // Cluster has no block the result is 0, not 5.
    const Bytes file = Matroska(Cat({kInfo, Cluster(0, {SimpleBlock(5)}), c.cluster}), true);
    Measured m = Measure(dir, file);
    EXPECT_EQ(m.last, c.last);
    const auto log = m.ui.Log();
    // Without a block the heading of the results is the last line logged, and all four stages are
    // still gone through.
    EXPECT_EQ(log.back(), c.resultLine.empty() ? "--- 結果 ---" : c.resultLine);
    EXPECT_TRUE(m.ui.Messages().empty());
    EXPECT_EQ(m.ui.Values(SurfaceEvent::Stage), (std::vector<int>{0, 1, 2, 3}));
  }
}

TEST(Driver, FullAccount) {
  TempDir dir;
  const Bytes c1 = Cluster(0, {SimpleBlock(5)});
  const Bytes file = Matroska(Cat({kInfo, c1, Cluster(1000, {SimpleBlock(-100), BlockGroup(40)})}), true);
  // The trace goes to standard output and not through the surface, so it has to be captured around
  // the call.
  testing::internal::CaptureStdout();
  Measured m = Measure(dir, file);
  const std::string trace = testing::internal::GetCapturedStdout();
  const uint64_t segment = EbmlHeader().size();
  // The Segment's header takes 12 bytes, 4 of ID and 8 of size; Info follows it, then the first
  // Cluster, then the last.
  const uint64_t lastCluster = segment + 12 + kInfo.size() + c1.size();
  // Block times are logged relative to their Cluster, while the result is absolute: 1000 - 100 =
  // 900.
  EXPECT_EQ(m.ui.Log(),
            (std::vector<std::string>{"--- TopElementID 検索 ---", Format("EBML 0 Segment %X", unsigned(segment)),
                                      "--- Segment 検索 ---",
                                      Format("Segment Infomation %X Last Cluster %X", unsigned(segment + 12),
                                             unsigned(lastCluster)),
                                      "--- Durationの検索 ---", "gDurationPlayTime 5.000000 TimeCodeScale 1000000",
                                      "--- (Simple)Blockの検索開始 ---", "Cluster Timecode 1000\n",
                                      "A3 timecode -100\n", "A1 timecode 40\n", "--- 結果 ---",
                                      "A3's TimeCode 900"}));
  // 23 characters cover the first line, its newline and the first letter of the next; the rest of
  // the trace is left open.
  EXPECT_EQ(trace.substr(0, 23), "Segment Size FFFFFFFF\nB");
}

TEST(Driver, EarlyEnds) {
  TempDir dir;
  // Not Matroska: only the first two lines, both positions 0.
  Measured a = Measure(dir, Bytes{'R', 'I', 'F', 'F', 1, 2, 3, 4});
  EXPECT_EQ(a.ui.Log(), (std::vector<std::string>{"--- TopElementID 検索 ---", "EBML 0 Segment 0"}));
  EXPECT_EQ(a.ui.Messages(), std::vector<std::string>{"matroskaファイルではありません"});
  // Must be read before the next Measure call, which resets the state.
  EXPECT_FALSE(gRunState.gIsMatroska);

  // No Segment.
  Measured b = Measure(dir, Cat({EbmlHeader(), Bytes{0xEC, 0xC0}}));
  // Behind the EBML header stands just a Void element's ID and size, so the search ends during
  // stage 0.
  EXPECT_EQ(b.ui.Messages(), std::vector<std::string>{"Segmentがみつかりません"});
  EXPECT_EQ(b.ui.Values(SurfaceEvent::Stage), std::vector<int>{0});

  // A file ending inside the Segment's size field counts as one without a Segment.
  const Bytes full = Matroska(kInfo);
  // Seven bytes past the EBML header are the 4 of the Segment's ID and 3 of the 8 of its size.
  Measured c = Measure(dir, Bytes(full.begin(), full.begin() + static_cast<long>(EbmlHeader().size()) + 7));
  EXPECT_EQ(c.ui.Messages(), std::vector<std::string>{"Segmentがみつかりません"});
}

TEST(Driver, FinishedFileLargerThanTheHead) {
  // A finalised file over 1 MiB: the Segment reaches exactly to the end.
  TempDir dir;
  const std::string path = dir.Path("done.mkv");
  const Bytes ebml = EbmlHeader();
  const uint64_t dataSize = 3 * 1048576;
  {
    SparseFile out(path);
    out.Put(0, Cat({ebml, IdBytes(0x18538067), SizeField(dataSize, 8), kInfo}));
    // One byte at the Segment's last position gives the file its full length, header + 12 + 3 MiB,
    // without writing what lies between.
    out.Put(ebml.size() + 12 + dataSize - 1, Bytes{0});
  }
  RecordingSurface ui;
  FileRec file;
  ASSERT_EQ(OpenFileRec(&file, path, GENERIC_READ), 0);
  ResetRunState(gRunState);
  // The counter runs on over the whole process, so only the difference belongs to this
  // measurement.
  const uint64_t readsBefore = gFileIoCounters.reads;
  EXPECT_EQ(FindLastTime(ui, &file), 0u);
  EXPECT_EQ(gFileIoCounters.reads - readsBefore, 1u);  // the head, in one read
  EXPECT_EQ(gFileIoCounters.readBytes > 0, true);
  CloseFileRec(&file);
  // The result 0 is also what a last Cluster without blocks gives; this message tells the two
  // apart.
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"時間情報を書き換える必要はありません"});
  EXPECT_EQ(ui.Log().size(), 2u);
  EXPECT_EQ(ui.Values(SurfaceEvent::Stage), std::vector<int>{0});
}

}  // namespace
