// The four scans on hand-built files whose layout is known byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>

#include "measure/measure.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"

namespace {

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { m = Measurement{}; }
  // Writes the bytes and opens them for reading.
  FileRec Open(const Bytes& bytes) {
    const std::string path = dir.Path("v.mkv");
    WriteFile(path, bytes);
    FileRec rec;
    EXPECT_TRUE(OpenFileRec(&rec, path, GENERIC_READ));
    return rec;
  }
  TempDir dir;
  RecordingSurface ui;
  Measurement m;
};

// ---- head scan ----

TEST_F(ScanTest, HeadRecordsEbmlAndSegment) {
  const Bytes file = Matroska(Cat({Info({UInt(0x2AD7B1, 1000000)}), Cluster(0, {SimpleBlock(0)})}));
  TopLevel& top = m.top;
  ScanTopElements(ui, file.data(), 0, static_cast<uint32_t>(file.size()), m);
  const auto ebmlSize = EbmlHeader().size() - 5;
  EXPECT_EQ(top.ebml.pos, 0u);
  EXPECT_EQ(top.ebml.size, ebmlSize);
  EXPECT_EQ(top.segment.pos, EbmlHeader().size());
  EXPECT_EQ(m.topScanEnd, file.size());
  EXPECT_TRUE(ui.events.empty() || ui.Log().empty());
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(ScanTest, HeadRejectsOtherFormats) {
  m.topScanEnd = 1234;
  ui.fileName = "/x/clip.mp4";
  const Bytes mp4{0x00, 0x00, 0x00, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'};
  const Bytes tiny{0x1A, 0x45};  // too short to hold the EBML ID
  for (const Bytes& head : {mp4, tiny}) {
    ui.events.clear();
    m.isMatroska = true;
    ScanTopElements(ui, head.data(), 0, static_cast<uint32_t>(head.size()), m);
    EXPECT_FALSE(m.isMatroska);
    EXPECT_EQ(m.topScanEnd, 1234u);
    // The scan only reports; the driver tells the user (its account is tested there).
    EXPECT_TRUE(ui.events.empty());
  }
}

TEST_F(ScanTest, HeadLogsUnknownAndStepsOverVoid) {
  // A small file with bytes behind the Segment's declared end: a Void, an element
  // at offset 1000, then a zero byte.
  Bytes file = Cat({EbmlHeader(), Element(0x18538067, Bytes(10, 0x42))});
  const Bytes pad = Element(0xEC, Bytes(1000 - file.size() - 9), 8);
  file = Cat({file, pad, Element(0x1C53BB6B, Bytes(4)), Bytes{0x00}});
  ScanTopElements(ui, file.data(), 0, static_cast<uint32_t>(file.size()), m);
  EXPECT_EQ(ui.Log(), (std::vector<std::string>{"不明なエレメント( 1C53BB6B ) pos: 000003E8",
                                                "不明なエレメント( 00000000 ) pos: 000003F1"}));
  EXPECT_GT(m.topScanEnd, file.size());  // the zero byte's size carries the walk past the end
}

TEST_F(ScanTest, HeadZeroLengthAndUnknownSegmentSize) {
  const Bytes none;
  TopLevel& top = m.top;
  m.topScanEnd = 99;
  ScanTopElements(ui, none.data(), 0, 0, m);
  EXPECT_EQ(m.topScanEnd, 0u);
  EXPECT_TRUE(ui.events.empty());

  const Bytes live = Matroska(Bytes(20, 0xEC), true);
  ScanTopElements(ui, live.data(), 0, static_cast<uint32_t>(live.size()), m);
  EXPECT_EQ(top.segment.size, (uint64_t{1} << 56) - 1);
  EXPECT_EQ(m.topScanEnd, top.segment.pos + 12 + top.segment.size);
}

TEST_F(ScanTest, HeadStopsAtAHeaderCutByTheBuffer) {
  // The buffer ends inside the Segment's size field: no Segment is recorded.
  const Bytes file = Matroska(Bytes(64, 0));
  const auto cut = static_cast<uint32_t>(EbmlHeader().size() + 4 + 3);
  TopLevel& top = m.top;
  ScanTopElements(ui, file.data(), 0, cut, m);
  EXPECT_EQ(top.segment.pos, 0u);
  EXPECT_EQ(m.topScanEnd, EbmlHeader().size());
  EXPECT_TRUE(m.isMatroska);
}

TEST_F(ScanTest, HeadLastOfTwoClustersWins) {
  const Bytes c1 = Cluster(0, {SimpleBlock(1)});
  const Bytes file = Cat({EbmlHeader(), c1, Cluster(5, {SimpleBlock(1)})});
  TopLevel& top = m.top;
  ScanTopElements(ui, file.data(), 0, static_cast<uint32_t>(file.size()), m);
  EXPECT_EQ(top.cluster.pos, EbmlHeader().size() + c1.size());
}

// ---- Segment scan ----

TEST_F(ScanTest, SegmentFindsInfoAndLastCluster) {
  const Bytes seekHead = Element(0x114D9B74, Bytes(20, 0));
  const Bytes info = Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, 5000.0)});
  const Bytes tracks = Element(0x1654AE6B, Bytes(30, 0));
  const Bytes c1 = Cluster(0, {SimpleBlock(0), SimpleBlock(40)});
  const Bytes c2 = Cluster(80, {SimpleBlock(0), SimpleBlock(40, 300)});
  const Bytes cues = Element(0x1C53BB6B, Bytes(12, 0));
  const Bytes file = Matroska(Cat({seekHead, info, tracks, c1, c2, cues}));
  FileRec rec = Open(file);
  TopLevel& top = m.top;
  const uint64_t start = EbmlHeader().size() + 12;
  ScanSegment(ui, &rec, start, file.size() - start, m);
  const uint64_t infoPos = start + seekHead.size();
  EXPECT_EQ(m.segment.info.DataPos(), infoPos + 5);
  EXPECT_EQ(top.info.pos, infoPos);
  EXPECT_EQ(top.info.size, info.size() - 5);
  const uint64_t c2Pos = infoPos + info.size() + tracks.size() + c1.size();
  EXPECT_EQ(m.lastClusterPos, c2Pos);
  EXPECT_EQ(top.cluster.size, c2.size() - 6);
  const auto progress = ui.Values(SurfaceEvent::Progress);
  ASSERT_EQ(progress.size(), 6u);
  EXPECT_EQ(progress.back(), static_cast<int>((file.size() - start) * 100 / file.size()));
  EXPECT_EQ(ui.processMessagesCalls, 6);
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
  ScanSegment(ui, &rec, start, children.size(), m);
  ASSERT_EQ(m.segment.recentClusters.size(), 8u);
  EXPECT_EQ(m.segment.recentClusters.front().pos, starts[2]);
  EXPECT_EQ(m.segment.recentClusters.back().pos, starts[9]);
  EXPECT_EQ(m.segment.firstCluster.pos, starts[0]);
  EXPECT_EQ(m.lastClusterPos, starts[9]);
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
  ScanSegment(ui, &rec, start, (uint64_t{1} << 56) - 1, m);
  EXPECT_EQ(m.lastClusterPos, start + info.size());
  EXPECT_TRUE(CloseFileRec(&rec));

  // A file ending inside the next Cluster's ID: that partial header is not taken.
  Bytes cut = Matroska(Cat({info, c1}), true);
  cut.push_back(0x1F);
  cut.push_back(0x43);
  rec = Open(cut);
  m.lastClusterPos = 0;
  ScanSegment(ui, &rec, start, (uint64_t{1} << 56) - 1, m);
  EXPECT_EQ(m.lastClusterPos, start + info.size());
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
  const uint64_t start = EbmlHeader().size() + 12;
  m.top.segment.unknownSize = true;
  ScanSegment(ui, &rec, start, (uint64_t{1} << 56) - 1, m);
  const auto progress = ui.Values(SurfaceEvent::Progress);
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
  const uint64_t readsBefore = gFileIoCounters.reads;
  ScanSegment(ui, &rec, file.size(), 10, m);
  EXPECT_EQ(gFileIoCounters.reads, readsBefore);
  EXPECT_TRUE(ui.events.empty());
  EXPECT_TRUE(CloseFileRec(&rec));
}

// ---- Segment-information scan ----

// The element whose header starts at `pos`.
EbmlElement ElementAt(const Bytes& file, uint64_t pos) {
  MemorySource source(file.data(), file.size());
  EbmlElement e;
  EXPECT_EQ(ReadElement(source, pos, file.size(), e), HeaderFit::Whole);
  return e;
}

struct InfoCase {
  const char* name;
  Bytes children;
  uint32_t scale;
  uint32_t length;
  double seconds;  // NaN: no value
  bool found;
};

TEST_F(ScanTest, InfoTable) {
  const Bytes d8{0x44, 0x89, 0x88, 0x40, 0xF8, 0x6A, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes d4{0x44, 0x89, 0x84, 0x47, 0xC3, 0x50, 0x00};
  const Bytes scale1m{0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40};
  const Bytes scale100k{0x2A, 0xD7, 0xB1, 0x83, 0x01, 0x86, 0xA0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const InfoCase cases[] = {
      {"scale then 8-byte", Cat({scale1m, d8}), 1000000, 8, 100.0, true},
      {"4-byte", Cat({scale1m, d4}), 1000000, 4, 100.0, true},
      {"no scale", d8, 1000000, 8, 100.0, true},
      {"scale behind the Duration", Cat({d8, scale100k}), 100000, 8, 10.0, true},
      {"scale with a 2-byte size field", Cat({Bytes{0x2A, 0xD7, 0xB1, 0x40, 0x03, 0x01, 0x86, 0xA0}, d8}), 100000, 8,
       10.0, true},
      {"scale 100000", Cat({scale100k, d8}), 100000, 8, 10.0, true},
      {"wide size field", Cat({scale1m, Bytes{0x44, 0x89, 0x40, 0x08, 0x40, 0xF8, 0x6A, 0, 0, 0, 0, 0}}), 1000000, 8,
       100.0, true},
      {"empty Duration", Cat({scale1m, Bytes{0x44, 0x89, 0x80}}), 1000000, 0, nan, true},
      {"no Duration", Cat({scale1m, UInt(0x2AD7B2, 5)}), 1000000, 0, 0, false},
      {"Duration larger than 8", Cat({scale1m, Element(0x4489, Bytes(10, 0x40))}), 1000000, 10, nan, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ui.events.clear();
    const Bytes info = Info({c.children});
    const Bytes file = Matroska(Cat({info, Bytes(40, 0xEC)}));
    FileRec rec = Open(file);
    ScanSegmentInfo(ui, &rec, ElementAt(file, EbmlHeader().size() + 12), m);
    EXPECT_EQ(m.timeCodeScale, c.scale);
    EXPECT_EQ(m.duration.length, c.length);
    if (!c.found) {
      EXPECT_EQ(m.duration.payloadPos, 0u);
      EXPECT_TRUE(ui.Log().empty());
    } else {
      // The payload is where its bytes lie in the file.
      EXPECT_EQ(file[m.duration.payloadPos - 1] & 0x7F, static_cast<int>(c.length) & 0x7F);
      if (c.length <= 8) {
        EXPECT_TRUE(std::equal(m.duration.bytes, m.duration.bytes + c.length,
                               file.begin() + static_cast<long>(m.duration.payloadPos)));
      }
      if (std::isnan(c.seconds)) {
        EXPECT_TRUE(std::isnan(m.duration.storedSeconds));
      } else {
        EXPECT_DOUBLE_EQ(m.duration.storedSeconds, c.seconds);
      }
      ASSERT_EQ(ui.Log().size(), 1u);
    }
    EXPECT_TRUE(CloseFileRec(&rec));
  }
}

TEST_F(ScanTest, InfoLogLineAndTrace) {
  const Bytes info =
      Info({Bytes{0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40, 0x44, 0x89, 0x88, 0x40, 0xF8, 0x6A, 0, 0, 0, 0, 0}});
  const Bytes file = Matroska(info);
  FileRec rec = Open(file);
  testing::internal::CaptureStdout();
  ScanSegmentInfo(ui, &rec, ElementAt(file, EbmlHeader().size() + 12), m);
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ui.Log(), std::vector<std::string>{"gDurationPlayTime 100.000000 TimeCodeScale 1000000"});
  EXPECT_EQ(trace, "ByteToDuration in\nByteToDuration8 88 40 F8 6A 0\n btd end 100.000000\n");
  EXPECT_EQ(m.duration.payloadPos, EbmlHeader().size() + 17 + 7 + 3);
  EXPECT_TRUE(CloseFileRec(&rec));
}

TEST_F(ScanTest, InfoDurationSpillingOutOfInfoIsNotTaken) {
  // Info declares 7 bytes of data, but its Duration claims 8 bytes of payload.
  const Bytes d8{0x44, 0x89, 0x88, 0x40, 0xF8, 0x6A, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes file = Matroska(Cat({Bytes{0x15, 0x49, 0xA9, 0x66, 0x87}, d8, Bytes(20, 0xEC)}));
  FileRec rec = Open(file);
  ScanSegmentInfo(ui, &rec, ElementAt(file, EbmlHeader().size() + 12), m);
  EXPECT_EQ(m.duration.payloadPos, 0u);
  EXPECT_TRUE(CloseFileRec(&rec));
}

// ---- last-cluster scan ----

// The Cluster a live writer left open at the start of the test file.
EbmlElement OpenCluster() {
  return EbmlElement{
      .id = 0x1F43B675, .pos = 0, .idLength = 4, .sizeLength = 8, .size = 0xFFFFFFFFFFFFFF, .unknownSize = true};
}

struct ClusterCase {
  const char* name;
  Bytes children;  // what follows the Cluster's header
  uint32_t clusterTc;
  int32_t simpleTc;
  int32_t groupTc;
  bool simpleMet;
  bool groupMet;
  int64_t latestEnd = 0;  // relative to the Cluster timecode
  bool timecodeFits = true;
};

TEST_F(ScanTest, LastClusterTable) {
  const Bytes sb100{0xA3, 0x88, 0x81, 0x00, 0x64, 0x80, 1, 2, 3, 4};
  const Bytes sb200{0xA3, 0x88, 0x81, 0x00, 0xC8, 0x80, 1, 2, 3, 4};
  const Bytes bg300{0xA0, 0x86, 0xA1, 0x84, 0x81, 0x01, 0x2C, 0x00};
  const Bytes sbNeg{0xA3, 0x85, 0x81, 0xFF, 0x9C, 0x80, 0};
  const Bytes sbTrack2{0xA3, 0x86, 0x40, 0x01, 0x01, 0x90, 0x80, 0};
  const Bytes tc10{0xE7, 0x81, 0x0A};
  const Bytes tcWide{0xE7, 0x88, 0, 0, 0, 0, 0, 0x0F, 0x42, 0x40};
  // BlockGroup and Block with 8-byte size fields: the timecode lies past the first 16 bytes.
  const Bytes bgWide =
      Cat({Bytes{0xA0}, SizeField(14, 8), Bytes{0xA1}, SizeField(4, 8), Bytes{0x81, 0x01, 0xF4, 0x00}});
  // A BlockGroup at 300 lasting 50 ticks, its BlockDuration behind the Block.
  const Bytes bg300For50 = Element(0xA0, Cat({Element(0xA1, Bytes{0x81, 0x01, 0x2C, 0x00, 9, 9}), UInt(0x9B, 50)}));
  const ClusterCase cases[] = {
      {"two SimpleBlocks", Cat({tc10, sb100, sb200}), 10, 200, 0, true, false, 200},
      {"BlockGroup", Cat({tc10, bg300}), 10, 0, 300, false, true, 300},
      {"negative", Cat({tc10, sbNeg}), 10, -100, 0, true, false, -100},
      {"two-byte track number", Cat({tc10, sbTrack2}), 10, 400, 0, true, false, 400},
      {"Void is stepped over", Cat({tc10, sb100, Bytes{0xEC, 0x81, 0x00}, sb200}), 10, 200, 0, true, false, 200},
      {"block at 0 counts", Cat({tc10, sb100, SimpleBlock(0)}), 10, 0, 0, true, false, 100},
      {"Timecode stored wide", Cat({tcWide, sb100}), 1000000, 100, 0, true, false, 100},
      {"wide BlockGroup header", Cat({tc10, bgWide}), 10, 0, 500, false, true, 500},
      {"BlockDuration before the Block",
       Cat({tc10, Bytes{0xA0}, SizeField(17, 8),
            Bytes{0x9B, 0x81, 0x20, 0xA1, 0x88, 0x81, 0x02, 0x0E, 0x00, 1, 2, 3, 4}}),
       10, 0, 526, false, true, 526 + 0x20},
      {"BlockDuration behind the Block", Cat({tc10, bg300For50, sb200}), 10, 200, 300, true, true, 350},
      {"the later end wins, of either kind", Cat({tc10, bg300, sb200}), 10, 200, 300, true, true, 300},
      {"no Block in the BlockGroup", Cat({tc10, Element(0xA0, Bytes{0x9B, 0x81, 0x20, 0xFB, 0x81, 0x05})}), 10, 0, 0,
       false, false},
      {"Cues behind", Cat({tc10, sb100, Element(0x1C53BB6B, Bytes(8, 0xA3))}), 10, 100, 0, true, false, 100},
      {"known-size Cluster behind is entered too", Cat({tc10, sb100, Cluster(99, {SimpleBlock(7)})}), 99, 7, 0, true,
       false, 11},
      {"unknown-size Cluster behind is entered",
       Cat({tc10, sb100, Bytes{0x1F, 0x43, 0xB6, 0x75}, UnknownSize(8), UInt(0xE7, 500), SimpleBlock(0)}), 500, 0, 0,
       true, false, 0},
      {"block cut inside its header", Cat({tc10, sb100, Bytes{0xA3, 0x88, 0x81, 0x00}}), 10, 100, 0, true, false, 100},
      // Blocks too short to hold a timecode, with elements behind them.
      {"SimpleBlock of 1 byte", Cat({tc10, sb100, Bytes{0xA3, 0x81, 0x81}, sb200}), 10, 200, 0, true, false, 200},
      {"SimpleBlock of 2 bytes", Cat({tc10, Bytes{0xA3, 0x82, 0x81, 0x01}, sb100}), 10, 100, 0, true, false, 100},
      {"SimpleBlock of 3 bytes holds its timecode", Cat({tc10, sb200, Bytes{0xA3, 0x83, 0x81, 0x00, 0x64}}), 10, 100, 0,
       true, false, 200},
      {"SimpleBlock of 3 bytes with a 2-byte track", Cat({tc10, Bytes{0xA3, 0x83, 0x40, 0x01, 0x7F}, sb100}), 10, 100,
       0, true, false, 100},
      {"Block of 3 bytes", Cat({tc10, Element(0xA0, Element(0xA1, Bytes{0x40, 0x01, 0x7F})), sb100}), 10, 100, 0, true,
       false, 100},
      {"Timecode over 32 bits", Cat({UInt(0xE7, uint64_t{1} << 32), sb100}), 0xFFFFFFFF, 100, 0, true, false, 100,
       false},
      {"Timecode payload over 8 bytes", Cat({Element(0xE7, Bytes(9, 0)), sb100}), 0xFFFFFFFF, 100, 0, true, false, 100,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Cat({Bytes{0x1F, 0x43, 0xB6, 0x75}, UnknownSize(8), c.children});
    FileRec rec = Open(file);
    LastClusterReport r;
    const TrackTable tracks;
    ScanLastClusters(ui, &rec, {OpenCluster()}, 1000000, tracks, r);
    EXPECT_EQ(r.clusterTimecode, c.clusterTc);
    EXPECT_EQ(r.simpleBlockTimecode, c.simpleTc);
    EXPECT_EQ(r.blockGroupTimecode, c.groupTc);
    EXPECT_EQ(r.met.simpleBlock, c.simpleMet);
    EXPECT_EQ(r.met.blockGroup, c.groupMet);
    if ((c.simpleMet || c.groupMet) && c.timecodeFits) {
      EXPECT_EQ(r.endTicks, c.clusterTc + c.latestEnd);
    }
    EXPECT_EQ(r.timecodeFits, c.timecodeFits);
    EXPECT_TRUE(CloseFileRec(&rec));
  }
}

TEST_F(ScanTest, LastClusterProgressAndStartPastEnd) {
  const Bytes file = Cat({Bytes{0x1F, 0x43, 0xB6, 0x75, 0x8E}, UInt(0xE7, 3), SimpleBlock(5, 3)});
  FileRec rec = Open(file);
  LastClusterReport r;
  const TrackTable tracks;
  EbmlElement cluster{.id = 0x1F43B675, .pos = 0, .idLength = 4, .sizeLength = 1, .size = 14};
  EbmlElement past = cluster;
  past.pos = file.size();
  ScanLastClusters(ui, &rec, {past}, 1000000, tracks, r);
  EXPECT_TRUE(ui.events.empty());
  ScanLastClusters(ui, &rec, {cluster}, 1000000, tracks, r);
  EXPECT_EQ(ui.Values(SurfaceEvent::Progress), (std::vector<int>{100, 100}));
  EXPECT_EQ(r.simpleBlockTimecode, 5);
  EXPECT_TRUE(CloseFileRec(&rec));
}

}  // namespace
