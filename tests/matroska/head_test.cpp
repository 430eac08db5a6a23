// The model of the head: one strict parse of the bytes before the first
// Cluster, Info's typed values in any order, and the check Run and Restore
// share before and after a write; the head as the measurement parses it
// (what it forgives, what it logs) and Info's values there; the CRC-32.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "matroska/head.h"
#include "repair/file_source.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/scan_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kSegmentId = 0x18538067, kInfoId = 0x1549A966, kTracksId = 0x1654AE6B;
constexpr uint32_t kSeekHeadId = 0x114D9B74, kClusterId = 0x1F43B675;

// EBML header, an 8-byte-sized unknown Segment, then `children`.
Bytes Head(const Bytes& children, const std::string& docType = "webm") {
  return Cat({EbmlHeader(docType), IdBytes(kSegmentId), UnknownSize(8), children});
}

TEST(HeadModel, ParsesWhatTheHeadSays) {
  const Bytes info = WithCrc(kInfoId, Cat({UInt(0x2AD7B1, 100000), Float4(0x4489, 70.0f)}));
  const Bytes tracks = Element(kTracksId, Element(0xAE, UInt(0xD7, 1)));
  const Bytes cluster = Cluster(0, {SimpleBlock(0)});
  const uint64_t dataPos = EbmlHeader("webm").size() + 12;
  // Each SeekHead entry names where its element stands, in one byte.
  const Bytes seekHead =
      Element(kSeekHeadId, Cat({Seek(kInfoId, 0, 1), Seek(kTracksId, 0, 1), Seek(kClusterId, 0, 1)}));
  const uint64_t infoAt = seekHead.size();
  const uint64_t tracksAt = infoAt + info.size();
  const uint64_t clusterAt = tracksAt + tracks.size();
  const Bytes pointing = Element(
      kSeekHeadId, Cat({Seek(kInfoId, infoAt, 1), Seek(kTracksId, tracksAt, 1), Seek(kClusterId, clusterAt, 1)}));
  ASSERT_EQ(pointing.size(), seekHead.size());
  const Bytes file = Head(Cat({pointing, info, tracks, cluster}));

  const Expected<HeadModel, HeadFault> head = ParseHead(file.data(), file.size(), ParseMode::Strict);
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->WholeForAWrite());
  EXPECT_EQ(head->docType, "webm");
  EXPECT_TRUE(head->segment->unknownSize);
  EXPECT_EQ(head->segment->DataPos(), dataPos);
  EXPECT_EQ(head->firstCluster->pos, dataPos + clusterAt);
  ASSERT_EQ(head->children.size(), 3u);
  EXPECT_EQ(head->info->element.pos, dataPos + infoAt);
  ASSERT_TRUE(head->info->crc);
  EXPECT_TRUE(head->info->crcTrue);
  EXPECT_EQ(head->info->ScaleInForce(), 100000u);
  ASSERT_TRUE(head->info->duration);
  EXPECT_EQ(head->info->duration->size, 4u);
  EXPECT_EQ(head->info->durations, 1u);
  ASSERT_EQ(head->seekHeads.size(), 1u);
  EXPECT_TRUE(head->SeekHeadsReadable());
  ASSERT_EQ(head->seekHeads[0].entries.size(), 3u);
  EXPECT_EQ(head->seekHeads[0].entries[1].id, kTracksId);
  EXPECT_EQ(head->seekHeads[0].entries[1].position, tracksAt);
}

TEST(HeadModel, AStaleCrcIsSeenAsSuch) {
  const Bytes info = WithCrc(kInfoId, Float8(0x4489, 70.0), 0, true);
  const Bytes file = Head(Cat({info, Cluster(0, {SimpleBlock(0)})}));
  const Expected<HeadModel, HeadFault> head = ParseHead(file.data(), file.size(), ParseMode::Strict);
  ASSERT_TRUE(head);
  ASSERT_TRUE(head->info->crc);
  EXPECT_FALSE(head->info->crcTrue);
}

// A CRC-32 that is Info's last child covers nothing: its check reads no
// bytes into an empty buffer (the fuzzer's memcpy from a null pointer, which
// the sanitizer build stops on).
TEST(HeadModel, ACrcLastInInfoCoversNothing) {
  const Bytes file = Head(Cat({WithCrc(kInfoId, Bytes{}), Cluster(0, {SimpleBlock(0)})}));
  const Expected<HeadModel, HeadFault> head = ParseHead(file.data(), file.size(), ParseMode::Strict);
  ASSERT_TRUE(head);
  ASSERT_TRUE(head->info->crc);
  EXPECT_TRUE(head->info->crcTrue);
}

TEST(HeadModel, RejectsWhatAWriteCannotTrust) {
  const Bytes info = Info({Float8(0x4489, 70.0)});
  const Bytes cluster = Cluster(0, {SimpleBlock(0)});
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"another DocType", Head(Cat({info, cluster}), "mp4x")},
      {"two Infos", Head(Cat({info, info, cluster}))},
      {"no Info", Head(cluster)},
      {"no Cluster in the bytes", Head(info)},
      {"a CRC-32 behind the first child", Head(Cat({Info({Float8(0x4489, 70.0), Element(0xBF, Bytes(4))}), cluster}))},
      {"a child running past Info", Head(Cat({IdBytes(kInfoId), SizeField(5), Float8(0x4489, 70.0), cluster}))},
  };
  for (const auto& c : cases) {
    const Expected<HeadModel, HeadFault> head = ParseHead(c.file.data(), c.file.size(), ParseMode::Strict);
    EXPECT_TRUE(!head || !head->WholeForAWrite()) << c.name;
  }
}

// Info's children in either order, the TimecodeScale's size field of any width:
// the same scale in force.
TEST(HeadModel, InfoReadsTheScaleInAnyOrder) {
  for (const ParseMode mode : {ParseMode::Measure, ParseMode::Strict}) {
    for (int width = 1; width <= 8; ++width) {
      const Bytes scale = Element(0x2AD7B1, {0x01, 0x86, 0xA0}, width);
      const Bytes duration = Float8(0x4489, 70.0);
      for (const Bytes& children : {Cat({scale, duration}), Cat({duration, scale})}) {
        const Bytes bytes = Element(kInfoId, children);
        MemorySource source(bytes.data(), bytes.size());
        EbmlElement info;
        ASSERT_EQ(ReadElement(source, 0, bytes.size(), info), HeaderFit::Whole);
        const InfoModel m = ParseInfo(source, info, mode);
        EXPECT_EQ(m.storedScale, 100000u) << width;
        EXPECT_EQ(m.ScaleInForce(), 100000u) << width;
        EXPECT_TRUE(m.duration) << width;
        EXPECT_TRUE(m.WellFormed()) << width;
      }
    }
  }
}

// Run and Restore find Info again from the top of the file, as the measurement
// does, through the file itself, and ask it where its Duration lies.
TEST(HeadModel, TheStrictParseFindsInfoAndItsDuration) {
  const Bytes info = WithCrc(kInfoId, Cat({UInt(0x2AD7B1, 1000000), Float8(0x4489, 70.0)}));
  const Bytes tracks = Element(kTracksId, Element(0xAE, UInt(0xD7, 1)));
  const Bytes file = Head(Cat({info, tracks, Cluster(0, {SimpleBlock(0)})}));
  TempDir dir;
  WriteFile(dir.Path("v.webm"), file);
  FileRec rec;
  ASSERT_TRUE(OpenFileRec(&rec, dir.Path("v.webm"), GENERIC_READ));
  const uint64_t infoPos = EbmlHeader("webm").size() + 12;
  // BF 84 CRC, 2A D7 B1 83 0F 42 40, 44 89 88: the payload behind them.
  const uint64_t durationPayload = infoPos + 5 + 6 + 7 + 3;
  FileSource source(&rec);
  const Expected<HeadModel, HeadFault> head = ParseHead(source, rec.size, ParseMode::Strict);
  ASSERT_TRUE(head && head->InfoForAWrite());
  const InfoModel& found = *head->info;
  EXPECT_EQ(found.element.pos, infoPos);
  EXPECT_TRUE(found.crcTrue);
  EXPECT_TRUE(found.HoldsDurationAt(durationPayload, 8));
  EXPECT_FALSE(found.HoldsDurationAt(durationPayload, 4));
  EXPECT_FALSE(found.HoldsDurationAt(durationPayload + 1, 8));
  // Tracks is no Info.
  EXPECT_EQ(head->tracksElement->pos, infoPos + info.size());
  EXPECT_TRUE(CloseFileRec(&rec));
}

// A damaged header before the first Cluster is stepped over to the next
// element of the Segment's own that a Cluster, another such element, a Void or
// the end follows (here Tags, a Void behind them; the SeekHead ID inside the
// damaged stretch does not count: nothing of the Segment's follows it), at
// most 16 times; the strict parse never steps over one.
TEST(HeadModel, DamagedHeadersSteppedOverByTheMeasurementAlone) {
  const Bytes tags = Element(0x1254C367, Bytes(3, 0));
  const Bytes info = Element(kInfoId, UInt(0x2AD7B1, 1000000));
  // A zero byte, then a SeekHead ID whose size ends it on no element.
  const Bytes decoy = Cat({Bytes{0x00}, IdBytes(kSeekHeadId), SizeField(41)});
  Bytes damaged;
  for (int i = 0; i < 20; ++i) damaged = Cat({damaged, decoy, tags, Void(2)});
  const Bytes file = Head(Cat({damaged, info, Cluster(0, {SimpleBlock(0)})}));
  const Expected<HeadModel, HeadFault> measured = ParseHead(file.data(), file.size(), ParseMode::Measure);
  ASSERT_TRUE(measured);
  ASSERT_EQ(measured->resyncs.size(), 16u);
  const uint64_t dataPos = EbmlHeader("webm").size() + 12;
  EXPECT_EQ(measured->resyncs[0], (HeadModel::Resync{dataPos, dataPos + decoy.size()}));
  EXPECT_FALSE(measured->firstCluster);  // the seventeenth is not stepped over
  const Expected<HeadModel, HeadFault> strict = ParseHead(file.data(), file.size(), ParseMode::Strict);
  ASSERT_TRUE(strict);
  EXPECT_TRUE(strict->resyncs.empty());
  EXPECT_FALSE(strict->firstCluster);
  // With one damaged place, Info and the first Cluster are reached.
  const Bytes once = Head(Cat({decoy, tags, Void(2), info, Cluster(0, {SimpleBlock(0)})}));
  const Expected<HeadModel, HeadFault> head = ParseHead(once.data(), once.size(), ParseMode::Measure);
  ASSERT_TRUE(head && head->info && head->firstCluster);
  EXPECT_EQ(head->resyncs.size(), 1u);
}

// ---- the head as the measurement parses it ----

// The head of `bytes` (the whole file's start), parsed as the measurement parses it.
HeadModel TopOf(const Bytes& bytes, uint64_t length) {
  const Expected<HeadModel, HeadFault> head = ParseHead(bytes.data(), length, ParseMode::Measure);
  EXPECT_TRUE(head) << "no EBML header first";
  return head.ValueOr({});
}

TEST_F(ScanTest, HeadRecordsEbmlAndSegment) {
  const Bytes file = Matroska(Cat({Info({UInt(0x2AD7B1, 1000000)}), Cluster(0, {SimpleBlock(0)})}));
  const HeadModel top = TopOf(file, file.size());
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
  const Bytes pad = Element(0xEC, Bytes(1000 - file.size() - 9), 8);
  file = Cat({file, pad, Element(0x1C53BB6B, Bytes(4)), Bytes{0x00}});
  FileRec rec = Open(file);
  MeasureFile(&rec, ui);
  EXPECT_TRUE(CloseFileRec(&rec));
  std::vector<std::string> unknown;
  for (const std::string& line : ui.Log())
    if (line.starts_with("不明なエレメント")) unknown.push_back(line);
  EXPECT_EQ(unknown, (std::vector<std::string>{"不明なエレメント( 1C53BB6B ) pos: 000003E8",
                                               "不明なエレメント( 00000000 ) pos: 000003F1"}));
  EXPECT_GT(TopOf(file, file.size()).topEnd, file.size());  // the zero byte's size carries the walk past the end
}

TEST_F(ScanTest, HeadZeroLengthAndUnknownSegmentSize) {
  const Bytes none;
  EXPECT_EQ(ParseHead(none.data(), 0, ParseMode::Measure).fault, HeadFault::NotEbml);

  const Bytes live = Matroska(Bytes(20, 0xEC), true);
  const HeadModel top = TopOf(live, live.size());
  EXPECT_EQ(top.segment->size, (uint64_t{1} << 56) - 1);
  EXPECT_EQ(top.topEnd, top.segment->pos + 12 + top.segment->size);
}

TEST_F(ScanTest, HeadStopsAtAHeaderCutByTheBuffer) {
  // The buffer ends inside the Segment's size field: no Segment is recorded.
  const Bytes file = Matroska(Bytes(64, 0));
  const auto cut = static_cast<uint32_t>(EbmlHeader().size() + 4 + 3);
  const HeadModel top = TopOf(file, cut);
  EXPECT_FALSE(top.segment);
  EXPECT_EQ(top.topEnd, EbmlHeader().size());
}

TEST_F(ScanTest, HeadLastOfTwoClustersWins) {
  const Bytes c1 = Cluster(0, {SimpleBlock(1)});
  const Bytes file = Cat({EbmlHeader(), c1, Cluster(5, {SimpleBlock(1)})});
  EXPECT_EQ(TopOf(file, file.size()).topCluster->pos, EbmlHeader().size() + c1.size());
}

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
    MemorySource source(file.data(), file.size());
    const InfoModel model = ParseInfo(source, ElementAt(file, EbmlHeader().size() + 12), ParseMode::Measure);
    EXPECT_EQ(model.ScaleInForce(), c.scale);
    EXPECT_EQ(model.duration.has_value(), c.found);
    if (c.found) {
      const EbmlElement& d = *model.duration;
      EXPECT_EQ(d.size, c.length);
      // The payload is where its bytes lie in the file.
      EXPECT_EQ(file[d.DataPos() - 1] & 0x7F, static_cast<int>(c.length) & 0x7F);
      if (c.length <= 8) {
        EXPECT_TRUE(std::equal(model.durationBytes.begin(), model.durationBytes.begin() + c.length,
                               file.begin() + static_cast<long>(d.DataPos())));
      }
      const std::optional<double> seconds = DurationSeconds(model.durationBytes.data(), d.size, model.ScaleInForce());
      if (std::isnan(c.seconds)) {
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
    EXPECT_EQ(lines, c.found ? 1u : 0u);
    EXPECT_EQ(m.timeCodeScale, c.scale);
    EXPECT_TRUE(CloseFileRec(&rec));
  }
}

TEST_F(ScanTest, InfoDurationSpillingOutOfInfoIsNotTaken) {
  // Info declares 7 bytes of data, but its Duration claims 8 bytes of payload.
  const Bytes d8{0x44, 0x89, 0x88, 0x40, 0xF8, 0x6A, 0x00, 0x00, 0x00, 0x00, 0x00};
  const Bytes file = Matroska(Cat({Bytes{0x15, 0x49, 0xA9, 0x66, 0x87}, d8, Bytes(20, 0xEC)}));
  MemorySource source(file.data(), file.size());
  EXPECT_FALSE(ParseInfo(source, ElementAt(file, EbmlHeader().size() + 12), ParseMode::Measure).duration);
}

TEST(Crc32, StandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

}  // namespace
