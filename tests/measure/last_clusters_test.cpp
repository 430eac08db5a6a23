// The last Clusters' blocks read: the latest end each track shows, where a
// block's timecode fits, the gauge.
#include <gtest/gtest.h>

#include <vector>

#include "measure/last_clusters.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/scan_fixture.h"

namespace {

// The Cluster a live writer left open at the start of the test file.
EbmlElement OpenCluster() {
  // The 8-byte size field leaves 56 value bits, and all of them set means an unknown size, so size
  // and unknownSize must agree. The header is 4 + 8 = 12 bytes, the same as the one the table test
  // puts before each case's children.
  return EbmlElement{
      .id = 0x1F43B675, .pos = 0, .idLength = 4, .sizeLength = 8, .size = 0xFFFFFFFFFFFFFF, .unknownSize = true};
}

// One row: the bytes inside the open Cluster and what the scan must report for them. Where a
// second Cluster follows, the timecodes expected are those of that later one.
struct ClusterCase {
  const char* name;
  Bytes children;  // what follows the Cluster's header
  uint32_t clusterTc;
  // The timecode of the last SimpleBlock in file order, not the highest: blocks at 100 and then 0
  // give 0 here while latestEnd stays 100. It is 0 when there is none, and groupTc follows the
  // same rule.
  int32_t simpleTc;
  int32_t groupTc;
  bool simpleMet;
  bool groupMet;
  // The end is kept across Clusters, so it can come from an earlier one than clusterTc does: a
  // block at 10 + 100 = 110 outlasts one at 99 + 7 = 106, which makes this 110 - 99 = 11.
  int64_t latestEnd = 0;  // relative to the Cluster timecode
  // False for a Cluster Timecode over 32 bits or stored in more than 8 bytes; clusterTc is then
  // 0xFFFFFFFF.
  bool timecodeFits = true;
};

TEST_F(ScanTest, LastClusterTable) {
  // Size 8, track 1, timecode 0x0064 = 100, flags, then four bytes of frame data.
  const Bytes sb100{0xA3, 0x88, 0x81, 0x00, 0x64, 0x80, 1, 2, 3, 4};
  const Bytes sb200{0xA3, 0x88, 0x81, 0x00, 0xC8, 0x80, 1, 2, 3, 4};
  const Bytes bg300{0xA0, 0x86, 0xA1, 0x84, 0x81, 0x01, 0x2C, 0x00};
  // Block timecodes are signed 16-bit: 0xFF9C is -100, a block before its Cluster's own time.
  const Bytes sbNeg{0xA3, 0x85, 0x81, 0xFF, 0x9C, 0x80, 0};
  // The track number takes two bytes (0x40 0x01), which moves the timecode 0x0190 = 400 one byte
  // further on.
  const Bytes sbTrack2{0xA3, 0x86, 0x40, 0x01, 0x01, 0x90, 0x80, 0};
  const Bytes tc10{0xE7, 0x81, 0x0A};
  const Bytes tcWide{0xE7, 0x88, 0, 0, 0, 0, 0, 0x0F, 0x42, 0x40};
  // BlockGroup and Block with 8-byte size fields: the timecode lies past the first 16 bytes.
  const Bytes bgWide =
      Cat({Bytes{0xA0}, SizeField(14, 8), Bytes{0xA1}, SizeField(4, 8), Bytes{0x81, 0x01, 0xF4, 0x00}});
  // A BlockGroup at 300 lasting 50 ticks, its BlockDuration behind the Block.
  const Bytes bg300For50 = Element(0xA0, Cat({Element(0xA1, Bytes{0x81, 0x01, 0x2C, 0x00, 9, 9}), UInt(0x9B, 50)}));
  // A BlockDuration extends its block's end on either side of the Block: 300 + 50 = 350 beats a
  // later block at 200. Blocks cut off or too short for a timecode must leave the values from
  // their neighbours standing.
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
    // A fresh report for each row, so no value carries over from the row before.
    LastClusterReport r;
    ASSERT_TRUE(ScanLast(file, {OpenCluster()}, r));
    EXPECT_EQ(r.clusterTimecode, c.clusterTc);
    EXPECT_EQ(r.simpleBlockTimecode, c.simpleTc);
    EXPECT_EQ(r.blockGroupTimecode, c.groupTc);
    // A whole block met, and which kinds the last Cluster with one holds.
    EXPECT_EQ(r.blockMet, c.simpleMet || c.groupMet);
    // The end is compared only when a block was met and the Cluster's time is usable.
    if ((c.simpleMet || c.groupMet) && c.timecodeFits) {
      // The sum is done in 64-bit signed arithmetic, so a negative block stays negative: 10 - 100
      // = -90.
      EXPECT_EQ(r.end.value().ticks, c.clusterTc + c.latestEnd);
    }
    EXPECT_EQ(r.timecodeFits, c.timecodeFits);
  }
}

TEST_F(ScanTest, LastClusterProgressAndStartPastEnd) {
  const Bytes file = Cat({Bytes{0x1F, 0x43, 0xB6, 0x75, 0x8E}, UInt(0xE7, 3), SimpleBlock(5, 3)});
  LastClusterReport r;
  // A known size this time: 0x8E is a one-byte size field holding 14, and the data starts at 4 + 1
  // = 5.
  EbmlElement cluster{.id = 0x1F43B675, .pos = 0, .idLength = 4, .sizeLength = 1, .size = 14};
  EbmlElement past = cluster;
  // The first position after the last byte, where nothing is left to read.
  past.pos = file.size();
  // This scan has to come first: both share ui, and the check for no events holds only before the
  // real scan moves the gauge.
  ASSERT_TRUE(ScanLast(file, {past}, r));
  EXPECT_TRUE(ui.events.empty());
  ASSERT_TRUE(ScanLast(file, {cluster}, r));
  // The whole list is compared, so an extra or missing gauge update fails as well as a wrong
  // value.
  EXPECT_EQ(ui.Values(SurfaceEvent::Progress), (std::vector<int>{100, 100}));
  EXPECT_EQ(r.simpleBlockTimecode, 5);
}

}  // namespace
