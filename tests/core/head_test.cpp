// The model of the head: one strict parse of the bytes before the first
// Cluster, Info's typed values in any order, and the check Run and Restore
// share before and after a write.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "matroska/head.h"
#include "repair/file_source.h"
#include "tests/support/mkv_builder.h"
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

}  // namespace
