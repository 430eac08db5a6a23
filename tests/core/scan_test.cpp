// The four scans on hand-built files whose layout is known byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>

#include "measure/clusters.h"
#include "measure/last_clusters.h"
#include "repair/file_source.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/recording_surface.h"
#include "tests/support/temp_dir.h"

namespace {

class ScanTest : public ::testing::Test {
 public:
  // Runs the last-cluster scan on bytes in memory, with the given Clusters as the recent ones, no
  // tracks and a scale of 1000000 ns per tick. True means only that the scan was not stopped;
  // whether a block was met has to be read from the report.
  bool ScanLast(const Bytes& bytes, std::vector<EbmlElement> clusters, LastClusterReport& r) {
    MemorySource source(bytes.data(), bytes.size());
    MeasureLog log(ui);
    const TrackTable tracks;
    ClusterList list;
    list.recent = std::move(clusters);
    return ScanLastClusters({source, bytes.size(), tracks, log}, list, 1000000, r).end != ScanEnd::Stopped;
  }

 protected:
  void SetUp() override { m = Measurement{}; }
  // Writes the bytes and opens them for reading.
  FileRec Open(const Bytes& bytes) {
    // Each call writes the same path, so a test that opens several files in turn closes the
    // earlier record first.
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

// The head of `bytes` (the whole file's start), parsed as the measurement parses it.
HeadModel TopOf(const Bytes& bytes, uint64_t length) {
  // The length may be smaller than the vector, which lets a test cut the head at a chosen byte. A
  // fault fails the test without ending it, and an empty model is returned.
  const Expected<HeadModel, HeadFault> head = ParseHead(bytes.data(), length, ParseMode::Measure);
  EXPECT_TRUE(head) << "no EBML header first";
  return head.ValueOr({});
}

TEST_F(ScanTest, HeadRecordsEbmlAndSegment) {
  const Bytes file = Matroska(Cat({Info({UInt(0x2AD7B1, 1000000)}), Cluster(0, {SimpleBlock(0)})}));
  const HeadModel top = TopOf(file, file.size());
  // The header of the EBML element takes 5 bytes, 4 for the ID and 1 for the size, and the
  // recorded size counts the payload alone.
  const auto ebmlSize = EbmlHeader().size() - 5;
  EXPECT_EQ(top.ebml->pos, 0u);
  EXPECT_EQ(top.ebml->size, ebmlSize);
  EXPECT_EQ(top.segment->pos, EbmlHeader().size());
  EXPECT_EQ(top.topEnd, file.size());
  // Nothing of it is news to the log: every ID is one the head scan knows.
  FileRec rec = Open(file);
  MeasureFile(&rec, ui);
  for (const std::string& line : ui.Log()) EXPECT_EQ(line.find("不明なエレメント"), std::string::npos) << line;
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(CloseFileRec(&rec));
}

TEST_F(ScanTest, HeadRejectsOtherFormats) {
  const Bytes mp4{0x00, 0x00, 0x00, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'};
  const Bytes tiny{0x1A, 0x45};  // too short to hold the EBML ID
  for (const Bytes& head : {mp4, tiny}) {
    const Expected<HeadModel, HeadFault> parsed = ParseHead(head.data(), head.size(), ParseMode::Measure);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(parsed.fault, HeadFault::NotEbml);
  }
}

TEST_F(ScanTest, HeadLogsUnknownAndStepsOverVoid) {
  // A small file with bytes behind the Segment's declared end: a Void, an element
  // at offset 1000, then a zero byte.
  Bytes file = Cat({EbmlHeader(), Element(0x18538067, Bytes(10, 0x42))});
  // The Void's own header takes 9 bytes, one for the ID and eight for the size. Taking these and
  // the bytes so far from 1000 places the next element exactly at offset 1000.
  const Bytes pad = Element(0xEC, Bytes(1000 - file.size() - 9), 8);
  file = Cat({file, pad, Element(0x1C53BB6B, Bytes(4)), Bytes{0x00}});
  FileRec rec = Open(file);
  MeasureFile(&rec, ui);
  EXPECT_TRUE(CloseFileRec(&rec));
  std::vector<std::string> unknown;
  for (const std::string& line : ui.Log())
    if (line.starts_with("不明なエレメント")) unknown.push_back(line);
  // 1000 is 3E8. The element there takes 4 ID bytes, 1 size byte and 4 payload bytes, so the zero
  // byte lies at 1009, which is 3F1. Neither the Void nor the bytes inside the Segment add a line.
  EXPECT_EQ(unknown, (std::vector<std::string>{"不明なエレメント( 1C53BB6B ) pos: 000003E8",
                                               "不明なエレメント( 00000000 ) pos: 000003F1"}));
  EXPECT_GT(TopOf(file, file.size()).topEnd, file.size());  // the zero byte's size carries the walk past the end
}

TEST_F(ScanTest, HeadZeroLengthAndUnknownSegmentSize) {
  const Bytes none;
  EXPECT_EQ(ParseHead(none.data(), 0, ParseMode::Measure).fault, HeadFault::NotEbml);

  const Bytes live = Matroska(Bytes(20, 0xEC), true);
  const HeadModel top = TopOf(live, live.size());
  // An unknown size is kept as the number its eight-byte field holds, all 56 value bits set. The
  // end computed from it lies far behind the file and is not clamped, so code that uses topEnd has
  // to bound it by the file length.
  EXPECT_EQ(top.segment->size, (uint64_t{1} << 56) - 1);
  EXPECT_EQ(top.topEnd, top.segment->pos + 12 + top.segment->size);
}

TEST_F(ScanTest, HeadStopsAtAHeaderCutByTheBuffer) {
  // The buffer ends inside the Segment's size field: no Segment is recorded.
  const Bytes file = Matroska(Bytes(64, 0));
  // Keeps the 4 ID bytes and 3 of the 8 size bytes.
  const auto cut = static_cast<uint32_t>(EbmlHeader().size() + 4 + 3);
  const HeadModel top = TopOf(file, cut);
  EXPECT_FALSE(top.segment);
  // The walk's end stays behind the last element whose header was whole.
  EXPECT_EQ(top.topEnd, EbmlHeader().size());
}

TEST_F(ScanTest, HeadLastOfTwoClustersWins) {
  const Bytes c1 = Cluster(0, {SimpleBlock(1)});
  // The Clusters stand directly behind the EBML header with no Segment around them, so it is the
  // top-level walk that meets both.
  const Bytes file = Cat({EbmlHeader(), c1, Cluster(5, {SimpleBlock(1)})});
  EXPECT_EQ(TopOf(file, file.size()).topCluster->pos, EbmlHeader().size() + c1.size());
}

// ---- Segment scan ----

// The gauge's values while the Segment is walked: before the stage after it.
std::vector<int> SegmentProgress(const RecordingSurface& ui) {
  std::vector<int> out;
  for (const SurfaceEvent& e : ui.events) {
    // Later stages report progress with the same kind of event, so only the order of events tells
    // the Segment's values apart.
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
  // The Segment's header takes 12 bytes: a 4-byte ID and an 8-byte size field. Positions in the
  // tests below start from this first child.
  const uint64_t start = EbmlHeader().size() + 12;
  m = MeasureFile(&rec, ui);
  const uint64_t infoPos = start + seekHead.size();
  EXPECT_EQ(m.info->element.DataPos(), infoPos + 5);
  EXPECT_EQ(m.info->element.pos, infoPos);
  EXPECT_EQ(m.info->element.size, info.size() - 5);
  const uint64_t c2Pos = infoPos + info.size() + tracks.size() + c1.size();
  EXPECT_EQ(m.clusters.LastPos(), c2Pos);
  // The 300-byte block pushes the Cluster's payload over 126 bytes, so its size field takes 2
  // bytes and the header 6, where the small Info needs only 5.
  EXPECT_EQ(m.clusters.recent.back().size, c2.size() - 6);
  const auto progress = SegmentProgress(ui);
  // One value for each child of the Segment: SeekHead, Info, Tracks, two Clusters and Cues.
  ASSERT_EQ(progress.size(), 6u);
  // The gauge counts the bytes walked since the first child but divides by the whole file, so with
  // a Segment of known size it ends a little under 100.
  EXPECT_EQ(progress.back(), static_cast<int>((file.size() - start) * 100 / file.size()));
  EXPECT_TRUE(CloseFileRec(&rec));
}

TEST_F(ScanTest, SegmentKeepsTheLastClusters) {
  // Ten Clusters: the last eight are kept, oldest first, for the end to be looked for in.
  Bytes children = Info({Float8(0x4489, 1.0)});
  std::vector<uint64_t> starts;
  const uint64_t start = EbmlHeader().size() + 12;
  for (uint32_t i = 0; i < 10; ++i) {
    // The position is taken before the Cluster is appended, so it is where that Cluster's ID will
    // lie.
    starts.push_back(start + children.size());
    children = Cat({children, Cluster(i * 100, {SimpleBlock(0)})});
  }
  FileRec rec = Open(Matroska(children));
  m = MeasureFile(&rec, ui);
  ASSERT_EQ(m.clusters.recent.size(), 8u);
  // With indices 0 to 9 and eight places, Clusters 0 and 1 drop out and the list runs from 2 to 9.
  // The first Cluster is held apart from the list, so it is still known after it has dropped out.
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
  // The Segment has an unknown size, so no declared end stops the walk before the zeros; it has to
  // stop at the zero byte itself.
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
  // The two stray bytes leave the last whole Cluster as the answer.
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
  // Info and three Clusters, one value each. The Clusters hold about 400 bytes apiece so that each
  // moves the gauge by roughly a third of the file.
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_GT(progress[1], 0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LT(progress[2], 100);
  // Unlike a Segment of known size, this one ends at exactly 100.
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(CloseFileRec(&rec));
}

TEST_F(ScanTest, SegmentStartPastEndReadsNothing) {
  const Bytes file = Matroska(Bytes(4, 0xEC));
  FileRec rec = Open(file);
  FileSource source(&rec);
  // Sampled after opening, so that only reads made by the walk itself are compared.
  const uint64_t readsBefore = gFileIoCounters.reads;
  // The walk starts where it ends, at the file's length. It must return an empty list without even
  // trying to read a header there.
  const ClusterList list = WalkClusters(source, file.size(), file.size(), [](uint64_t) { return true; });
  EXPECT_EQ(gFileIoCounters.reads, readsBefore);
  EXPECT_TRUE(list.recent.empty());
  EXPECT_TRUE(CloseFileRec(&rec));
}

// ---- Segment-information scan ----

// The element whose header starts at `pos`.
EbmlElement ElementAt(const Bytes& file, uint64_t pos) {
  MemorySource source(file.data(), file.size());
  EbmlElement e;
  // The position counts from the start of the file, and so do the positions in the returned
  // element, which lets it be passed on with a source over the same bytes.
  EXPECT_EQ(ReadElement(source, pos, file.size(), e), HeaderFit::Whole);
  return e;
}

// One Info payload and what must be read from it. `found` and `seconds` are separate because a
// Duration can be present and still give no value, as with an empty one; `length` is the payload
// size its header declares.
struct InfoCase {
  const char* name;
  Bytes children;
  uint32_t scale;
  uint32_t length;
  double seconds;  // NaN: no value
  bool found;
};

TEST_F(ScanTest, InfoTable) {
  // The payload 40 F8 6A followed by zeros is the double 100000.0, and 47 C3 50 00 below is the
  // same number as a 4-byte float. At 1000000 ns per tick that is 100 s, at 100000 ns it is 10 s.
  const Bytes d8{0x44, 0x89, 0x88, 0x40, 0xF8, 0x6A, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes d4{0x44, 0x89, 0x84, 0x47, 0xC3, 0x50, 0x00};
  const Bytes scale1m{0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40};
  const Bytes scale100k{0x2A, 0xD7, 0xB1, 0x83, 0x01, 0x86, 0xA0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The scale applies wherever it stands in Info, so seconds can be computed only after all of
  // Info has been read. Without a scale element, 1000000 is in force.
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
    // The rows share one fixture, so the measurement and the recorded events are reset by hand.
    // Without this the count of log lines below would include those of earlier rows.
    SetUp();
    ui.events.clear();
    const Bytes info = Info({c.children});
    const Bytes file = Matroska(Cat({info, Bytes(40, 0xEC)}));
    MemorySource source(file.data(), file.size());
    const InfoModel model = ParseInfo(source, ElementAt(file, EbmlHeader().size() + 12), ParseMode::Measure);
    EXPECT_EQ(model.ScaleInForce(), c.scale);
    EXPECT_EQ(model.duration.has_value(), c.found);
    if (c.found) {
      const EbmlElement& d = *model.duration;
      EXPECT_EQ(d.size, c.length);
      // The payload is where its bytes lie in the file.
      EXPECT_EQ(file[d.DataPos() - 1] & 0x7F, static_cast<int>(c.length) & 0x7F);
      // The 10-byte Duration is checked only for its size and its missing value, not for stored
      // payload bytes.
      if (c.length <= 8) {
        EXPECT_TRUE(std::equal(model.durationBytes.begin(), model.durationBytes.begin() + c.length,
                               file.begin() + static_cast<long>(d.DataPos())));
      }
      const std::optional<double> seconds = DurationSeconds(model.durationBytes.data(), d.size, model.ScaleInForce());
      if (std::isnan(c.seconds)) {
        // An empty Duration gives no value here, although the general float reader takes an empty
        // element as 0.0.
        EXPECT_FALSE(seconds);
      } else {
        EXPECT_DOUBLE_EQ(seconds.value(), c.seconds);
      }
    }
    // One line in the log where a Duration was found, as the measurement reads it.
    FileRec rec = Open(file);
    m = MeasureFile(&rec, ui);
    size_t lines = 0;
    for (const std::string& line : ui.Log()) {
      if (line.starts_with("gDurationPlayTime ")) ++lines;
    }
    // The line is written for a Duration that was found, even when its payload gives no value, and
    // once per measurement.
    EXPECT_EQ(lines, c.found ? 1u : 0u);
    EXPECT_EQ(m.timeCodeScale, c.scale);
    EXPECT_TRUE(CloseFileRec(&rec));
  }
}

TEST_F(ScanTest, InfoLogLineAndTrace) {
  const Bytes info =
      Info({Bytes{0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40, 0x44, 0x89, 0x88, 0x40, 0xF8, 0x6A, 0, 0, 0, 0, 0}});
  const Bytes file = Matroska(info);
  FileRec rec = Open(file);
  testing::internal::CaptureStdout();
  m = MeasureFile(&rec, ui);
  const std::string trace = testing::internal::GetCapturedStdout();
  size_t at = 0;
  for (const std::string& line : ui.Log()) {
    // Finds the heading of the Duration search; the line checked is the one right after it, so
    // both the text and its place in the log are fixed.
    if (line == "--- Durationの検索 ---") break;
    ++at;
  }
  ASSERT_LT(at + 1, ui.Log().size());
  EXPECT_EQ(ui.Log()[at + 1], "gDurationPlayTime 100.000000 TimeCodeScale 1000000");
  // The trace goes to standard output, not to the log. It shows the size byte 88 and then the
  // first four payload bytes, 40 F8 6A 0.
  EXPECT_NE(trace.find("ByteToDuration in\nByteToDuration8 88 40 F8 6A 0\n btd end 100.000000\n"), std::string::npos)
      << trace;
  // 17 is the Segment header of 12 plus the Info header of 5, 7 is the whole scale element, and 3
  // is the Duration's two ID bytes and its size byte.
  EXPECT_EQ(m.duration.value().payloadPos, EbmlHeader().size() + 17 + 7 + 3);
  EXPECT_TRUE(CloseFileRec(&rec));
}

TEST_F(ScanTest, InfoDurationSpillingOutOfInfoIsNotTaken) {
  // Info declares 7 bytes of data, but its Duration claims 8 bytes of payload.
  const Bytes d8{0x44, 0x89, 0x88, 0x40, 0xF8, 0x6A, 0x00, 0x00, 0x00, 0x00, 0x00};
  // The size byte 87 declares 7 bytes, while the Duration takes 11 with its header. Its whole
  // payload is present in the file, so it is the end of Info, not the end of the file, that rules
  // it out.
  const Bytes file = Matroska(Cat({Bytes{0x15, 0x49, 0xA9, 0x66, 0x87}, d8, Bytes(20, 0xEC)}));
  MemorySource source(file.data(), file.size());
  EXPECT_FALSE(ParseInfo(source, ElementAt(file, EbmlHeader().size() + 12), ParseMode::Measure).duration);
}

// ---- last-cluster scan ----

// The Cluster a live writer left open at the start of the test file.
EbmlElement OpenCluster() {
  // Matches the 12-byte header the table test puts in front of each row: a 4-byte ID, an 8-byte
  // size field and all 56 value bits set.
  return EbmlElement{
      .id = 0x1F43B675, .pos = 0, .idLength = 4, .sizeLength = 8, .size = 0xFFFFFFFFFFFFFF, .unknownSize = true};
}

// A row gives the bytes inside an open Cluster and the report expected from them. Block timecodes
// are relative to the Cluster's, and stay 0 where no block of that kind was met, so 0 alone does
// not tell whether there was one.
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
  // Payload of 8 bytes: 81 is track 1 in one byte, 00 64 the timecode 100, 80 the flags, then four
  // bytes of data.
  const Bytes sb100{0xA3, 0x88, 0x81, 0x00, 0x64, 0x80, 1, 2, 3, 4};
  const Bytes sb200{0xA3, 0x88, 0x81, 0x00, 0xC8, 0x80, 1, 2, 3, 4};
  const Bytes bg300{0xA0, 0x86, 0xA1, 0x84, 0x81, 0x01, 0x2C, 0x00};
  // FF 9C is a signed 16-bit number, -100, so a block can lie before its Cluster's timecode.
  const Bytes sbNeg{0xA3, 0x85, 0x81, 0xFF, 0x9C, 0x80, 0};
  // The track number 40 01 takes two bytes and moves the timecode one byte on, to 01 90, which is
  // 400.
  const Bytes sbTrack2{0xA3, 0x86, 0x40, 0x01, 0x01, 0x90, 0x80, 0};
  const Bytes tc10{0xE7, 0x81, 0x0A};
  const Bytes tcWide{0xE7, 0x88, 0, 0, 0, 0, 0, 0x0F, 0x42, 0x40};
  // BlockGroup and Block with 8-byte size fields: the timecode lies past the first 16 bytes.
  const Bytes bgWide =
      Cat({Bytes{0xA0}, SizeField(14, 8), Bytes{0xA1}, SizeField(4, 8), Bytes{0x81, 0x01, 0xF4, 0x00}});
  // A BlockGroup at 300 lasting 50 ticks, its BlockDuration behind the Block.
  const Bytes bg300For50 = Element(0xA0, Cat({Element(0xA1, Bytes{0x81, 0x01, 0x2C, 0x00, 9, 9}), UInt(0x9B, 50)}));
  // The last timecode and the latest end are tracked apart. A block at 0 after one at 100 gives
  // timecode 0 but end 100, and a group at 300 lasting 50 outlasts a later block at 200, giving
  // 350. When a following Cluster is entered the earlier end still counts: 10 + 100 is 110, which
  // is 11 after the new Cluster's 99. Blocks too short for a timecode are stepped over by their
  // size, and a Cluster timecode that does not fit is reported as FFFFFFFF.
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
    LastClusterReport r;
    ASSERT_TRUE(ScanLast(file, {OpenCluster()}, r));
    EXPECT_EQ(r.clusterTimecode, c.clusterTc);
    EXPECT_EQ(r.simpleBlockTimecode, c.simpleTc);
    EXPECT_EQ(r.blockGroupTimecode, c.groupTc);
    // A whole block met, and which kinds the last Cluster with one holds.
    EXPECT_EQ(r.blockMet, c.simpleMet || c.groupMet);
    // The end is looked at only where a block was met and the Cluster timecode fits. It is
    // absolute: a Cluster at 10 whose latest block ends at 350 gives 360 ticks.
    if ((c.simpleMet || c.groupMet) && c.timecodeFits) {
      EXPECT_EQ(r.end.value().ticks, c.clusterTc + c.latestEnd);
    }
    EXPECT_EQ(r.timecodeFits, c.timecodeFits);
  }
}

TEST_F(ScanTest, LastClusterProgressAndStartPastEnd) {
  const Bytes file = Cat({Bytes{0x1F, 0x43, 0xB6, 0x75, 0x8E}, UInt(0xE7, 3), SimpleBlock(5, 3)});
  LastClusterReport r;
  EbmlElement cluster{.id = 0x1F43B675, .pos = 0, .idLength = 4, .sizeLength = 1, .size = 14};
  EbmlElement past = cluster;
  // A Cluster that starts at the file's length has nothing to scan; that counts as a finished scan
  // and sends nothing to the surface, so the progress values checked afterwards come from the
  // second scan alone.
  past.pos = file.size();
  ASSERT_TRUE(ScanLast(file, {past}, r));
  EXPECT_TRUE(ui.events.empty());
  ASSERT_TRUE(ScanLast(file, {cluster}, r));
  EXPECT_EQ(ui.Values(SurfaceEvent::Progress), (std::vector<int>{100, 100}));
  EXPECT_EQ(r.simpleBlockTimecode, 5);
}

}  // namespace
