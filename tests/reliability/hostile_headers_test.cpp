// Hostile headers, one row each, Run for real on a copy. Each row says what
// the tool must do. Rows that may write must change only the Duration payload,
// to the value of the block the row names; all others must leave every byte
// alone, make no info file and tell the user. Under the sanitizers a read past
// what was read from the file fails the row.
#include <gtest/gtest.h>

#include <cstring>

#include "app/window_commands.h"
#include "fileio/filerec.h"
#include "repair/commands.h"
#include "repair/duration_value.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support//backup_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/recording_surface.h"

namespace {

// Marker values: their bytes are found again to locate the Duration written.
constexpr double kStored = 4242.0;
const Bytes kStored8{0x40, 0xB0, 0x92, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kStored4{0x45, 0x84, 0x90, 0x00};

const Bytes kScale = UInt(0x2AD7B1, 1000000);
const Bytes kDuration8 = Float8(0x4489, kStored);
const Bytes kInfo = Info({kScale, kDuration8});
const Bytes kBlock40 = SimpleBlock(40);
const Bytes kCluster = Cluster(1000, {SimpleBlock(0), kBlock40});  // measures 1040

// An element with a size field of the given width and value, whatever the payload holds.
Bytes WithSize(uint32_t id, uint64_t size, int width, const Bytes& payload) {
  return Cat({IdBytes(id), SizeField(size, width), payload});
}
uint64_t MaxSize(int width) { return (uint64_t{1} << (7 * width)) - 2; }
// A size beyond the end of what follows, as large as the width allows.
uint64_t PastEnd(int width, size_t payload) { return std::min<uint64_t>(payload + 5000, MaxSize(width)); }

Bytes Segment(const Bytes& payload) { return Cat({IdBytes(0x18538067), UnknownSize(8), payload}); }
Bytes File(const Bytes& segmentPayload) { return Cat({EbmlHeader(), Segment(segmentPayload)}); }
Bytes Zero() { return Bytes{0x00}; }
// An element whose ID is `width` bytes long (5 to 8): no valid Matroska ID.
Bytes LongId(int width) {
  Bytes id(static_cast<size_t>(width), 0x11);
  id[0] = static_cast<uint8_t>(0x80u >> (width - 1));
  return Cat({id, SizeField(3), Bytes{1, 2, 3}});
}
Bytes Voids(size_t count) {
  Bytes out;
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), {0xEC, 0x80});
  return out;
}

struct Row {
  std::string name;
  Bytes file;
  RunOutcome outcome;
  uint32_t lastTime = 0;  // what a Rewritten row writes
  std::string must;
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  const auto write = [&](std::string name, Bytes file, uint32_t t, std::string must) {
    rows.push_back({std::move(name), std::move(file), RunOutcome::Rewritten, t, std::move(must)});
  };
  const auto refuse = [&](std::string name, Bytes file, RunOutcome outcome, std::string must) {
    rows.push_back({std::move(name), std::move(file), outcome, 0, std::move(must)});
  };

  // Sizes past the end of the file, at every width of the size field.
  for (int w = 1; w <= 8; ++w) {
    const std::string at = " (" + std::to_string(w) + "-byte size)";
    const Bytes payload = Cat({kInfo, kCluster});
    write("Segment size past the end" + at,
          Cat({EbmlHeader(), WithSize(0x18538067, PastEnd(w, payload.size()), w, payload)}), 1040,
          "measure as for any cut file");
    const Bytes clusterData = Cat({UInt(0xE7, 1000), SimpleBlock(0), kBlock40});
    write("Cluster size past the end" + at,
          File(Cat({kInfo, WithSize(0x1F43B675, PastEnd(w, clusterData.size()), w, clusterData)})), 1040,
          "take the last block that is in the file");
    const Bytes blockData{0x81, 0x00, 0x28, 0x80, 0x55};
    write("SimpleBlock size past the end" + at,
          File(Cat({kInfo, Cluster(1000, {SimpleBlock(0)}),
                    Cat({IdBytes(0x1F43B675), UnknownSize(8), UInt(0xE7, 1000), SimpleBlock(0),
                         WithSize(0xA3, PastEnd(w, blockData.size()), w, blockData)})})),
          1000, "not count a block whose data is cut, not even its start");
    const Bytes infoData = Cat({kScale, kDuration8});
    refuse("Info size past the end" + at,
           File(Cat({WithSize(0x1549A966, PastEnd(w, infoData.size()), w, infoData), kCluster})),
           RunOutcome::NothingToMeasure, "find no Cluster behind an Info that runs past the end: write nothing");
    refuse("Duration payload past the end" + at,
           File(WithSize(0x1549A966, 40, 1, Cat({kScale, IdBytes(0x4489), SizeField(8, w), Bytes{0x40, 0xB0, 0x92}}))),
           RunOutcome::NothingToMeasure, "not take bytes that are not in the file for a Duration");
    write("Duration with a " + std::to_string(w) + "-byte size field",
          File(Cat({Info({kScale, Cat({IdBytes(0x4489), SizeField(8, w), kStored8})}), kCluster})), 1040,
          "find the payload behind the wide size field and write only there");
  }

  // All-ones ("unknown") sizes.
  write("unknown-size Segment", File(Cat({kInfo, kCluster})), 1040, "measure to the end of the file");
  for (int w : {1, 8}) {
    write("unknown-size last Cluster (" + std::to_string(w) + "-byte)",
          File(Cat({kInfo, Cluster(0, {SimpleBlock(5)}),
                    Cat({IdBytes(0x1F43B675), UnknownSize(w), UInt(0xE7, 1000), SimpleBlock(0), kBlock40})})),
          1040, "walk into it and take its last block");
  }
  refuse("unknown-size Info", File(Cat({IdBytes(0x1549A966), UnknownSize(8), kScale, kDuration8, kCluster})),
         RunOutcome::NothingToMeasure, "find no Cluster behind it: write nothing");
  refuse("unknown-size Duration (1-byte) in a small Info",
         File(Cat({Info({kScale, Cat({IdBytes(0x4489), UnknownSize(1), kStored8})}), kCluster})), RunOutcome::NoRoom,
         "not take a payload that leaves Info, nor add one to an Info it cannot read: write nothing");
  refuse("unknown-size Duration (1-byte) in a large Info",
         File(Cat({Info({kScale, Cat({IdBytes(0x4489), UnknownSize(1), kStored8, Bytes(119, 0)})}), kCluster})),
         RunOutcome::NotMeasured, "not take 127 bytes for a float: write nothing");
  refuse("unknown-size Duration (8-byte)",
         File(Cat({Info({kScale, Cat({IdBytes(0x4489), UnknownSize(8), kStored8})}), kCluster})), RunOutcome::NoRoom,
         "not take a payload that leaves Info, nor add one to an Info it cannot read: write nothing");

  // Zero bytes where an element should begin.
  refuse("zero first byte of the file", Cat({Zero(), EbmlHeader()}), RunOutcome::NotMatroska, "say it is not Matroska");
  refuse("zero where the Segment should begin", Cat({EbmlHeader(), Zero(), Segment(Cat({kInfo, kCluster}))}),
         RunOutcome::NoDuration, "find no Segment");
  refuse("zero before Info", File(Cat({Zero(), kInfo, kCluster})), RunOutcome::NoRoom,
         "step over it to Info, as other readers resync, and write nothing in place past it");
  refuse("zero inside Info before the Duration", File(Cat({Info({kScale, Zero(), kDuration8}), kCluster})),
         RunOutcome::NoRoom, "stop the Info walk there, and add no Duration to an Info it cannot read");
  write(
      "zero at the start of the last Cluster",
      File(Cat({kInfo, Cluster(0, {SimpleBlock(5)}), Element(0x1F43B675, Cat({Zero(), UInt(0xE7, 1000), kBlock40}))})),
      5, "find nothing whole there: the Cluster before ends the play time");
  write("zero after a block of the last Cluster",
        File(Cat({kInfo, Element(0x1F43B675, Cat({UInt(0xE7, 1000), kBlock40, Zero(), SimpleBlock(80)}))})), 1040,
        "stop at the zero and take the block before it");

  // IDs of 5 to 8 bytes.
  for (int w = 5; w <= 8; ++w) {
    const std::string at = " (" + std::to_string(w) + "-byte ID)";
    write("long ID before the Segment" + at, Cat({EbmlHeader(), LongId(w), Segment(Cat({kInfo, kCluster}))}), 1040,
          "step over it at the top level");
    refuse("long ID before Info" + at, File(Cat({LongId(w), kInfo, kCluster})), RunOutcome::NoRoom,
           "step over it to Info, as other readers resync, and write nothing in place past it");
    refuse("long ID inside Info before the Duration" + at, File(Cat({Info({kScale, LongId(w), kDuration8}), kCluster})),
           RunOutcome::NoRoom, "stop the Info walk there, and add no Duration to an Info it cannot read");
    write("long ID between blocks of the last Cluster" + at,
          File(Cat({kInfo, Cluster(1000, {kBlock40, LongId(w), SimpleBlock(80)})})), 1080,
          "step over it and take the block behind it");
  }

  // A Duration that overflows Info, and payloads of no float's width.
  refuse("Duration overflowing Info",
         File(Cat({WithSize(0x1549A966, kScale.size() + 7, 1, Cat({kScale, kDuration8})), kCluster})),
         RunOutcome::NoRoom, "not take bytes behind Info for the Duration, nor write there");
  for (size_t n : {0u, 1u, 3u, 5u, 7u, 9u}) {
    refuse("Duration of " + std::to_string(n) + " bytes",
           File(Cat({Info({kScale, Element(0x4489, Bytes(n, 0x40))}), kCluster})), RunOutcome::NotMeasured,
           "write no value of a width it did not compute");
  }

  // Two Info elements: the second one's Duration is the one written.
  write("two Info elements",
        File(Cat({Info({kScale, Float8(0x4489, 1111.0)}), Info({kScale, Float4(0x4489, static_cast<float>(kStored))}),
                  kCluster})),
        1040, "write the second one's Duration only");

  // No Duration in either of two Infos, the second behind a Cluster: the head
  // has room in the first, but the measurement (and every later one) reads
  // the second.
  refuse("no Duration in two Infos, the second past the first Cluster",
         File(Cat({Info({kScale, Void(16)}), kCluster, Info({kScale}), kCluster})), RunOutcome::NoRoom,
         "add no Duration to an Info the measurement did not read");

  // Thousands of Void elements.
  write("5000 Voids at the top level", Cat({EbmlHeader(), Voids(5000), Segment(Cat({kInfo, kCluster}))}), 1040,
        "step over them all");
  write("5000 Voids in the Segment", File(Cat({kInfo, Voids(5000), kCluster})), 1040, "step over them all");
  write("3000 Voids in Info before the Duration", File(Cat({Info({kScale, Voids(3000), kDuration8}), kCluster})), 1040,
        "step over them all");
  write("Voids among the last Cluster's blocks",
        File(Cat({kInfo, Element(0x1F43B675, Cat({UInt(0xE7, 1000), kBlock40, Voids(3000), SimpleBlock(80)}))})), 1080,
        "step over them and take the block behind them");

  // Blocks too short to hold a timecode, with further elements behind them:
  // bytes of the next element must never be read as a timecode.
  const Bytes behind = Cat({Element(0xEC, Bytes{0x77, 0x77}), UInt(0xFB, 0x55)});
  const Bytes tinies[] = {Bytes{0x81}, Bytes{0x81, 0x00}, Bytes{0x40, 0x01, 0x00}};
  for (const Bytes& tiny : tinies) {
    const std::string n = std::to_string(tiny.size());
    write("SimpleBlock of " + n + " bytes, elements behind it",
          File(Cat({kInfo, Element(0x1F43B675, Cat({UInt(0xE7, 1000), kBlock40, Element(0xA3, tiny), behind}))})), 1040,
          "not count it: take the block before it");
    write("Block of " + n + " bytes, elements behind it",
          File(Cat(
              {kInfo, Element(0x1F43B675, Cat({UInt(0xE7, 1000), kBlock40,
                                               Element(0xA0, Cat({Element(0xA1, tiny), UInt(0xFB, 7)})), behind}))})),
          1040, "not count it: take the block before it");
  }
  write("SimpleBlock of 3 bytes that holds its timecode",
        File(Cat({kInfo, Element(0x1F43B675,
                                 Cat({UInt(0xE7, 1000), kBlock40, Element(0xA3, Bytes{0x81, 0x00, 0x64}), behind}))})),
        1100, "count it: its track number and timecode are inside it");

  // A laced block of 8 frames of 40 ms, cut inside its lace header: its frames
  // are not all there, so it does not count.
  const Bytes tracks = Element(0x1654AE6B, Element(0xAE, Cat({UInt(0xD7, 1), UInt(0x23E383, 40000000)})));
  const Bytes laced = Cat({Bytes{0xA3}, SizeField(40), Bytes{0x81, 0x00, 0x64, 0x82, 0x07, 0x04, 0x04}});
  const Bytes lacedHead = File(Cat({kInfo, tracks, Element(0x1F43B675, Cat({UInt(0xE7, 1000), kBlock40}), 4), laced}));
  for (size_t cut : {3u, 2u, 1u}) {
    write("laced block cut " + std::to_string(cut) + " bytes into its lace header",
          Bytes(lacedHead.begin(), lacedHead.end() - static_cast<long>(cut)), 1080,
          "not count it: take the whole block before it");
  }

  // A last Cluster of many thousands of tiny blocks.
  {
    Bytes blocks = UInt(0xE7, 1000);
    for (int16_t t = 0; t < 20000; ++t) {
      const Bytes b = SimpleBlock(t, 1);
      blocks.insert(blocks.end(), b.begin(), b.end());
    }
    write("last Cluster of 20000 tiny blocks", File(Cat({kInfo, Element(0x1F43B675, blocks)})), 20999,
          "walk every block and take the last");
  }

  // Headers at the edges of what is read at once.
  for (size_t inHead : {3u, 6u}) {  // the ID cut, or the size field cut
    const size_t fill = 1048576 - EbmlHeader().size() - 9 - inHead;
    refuse("Segment header with " + std::to_string(inHead) + " bytes in the 1 MiB head",
           Cat({EbmlHeader(), WithSize(0xEC, fill, 8, Bytes(fill, 0)), Segment(Cat({kInfo, kCluster}))}),
           RunOutcome::NoDuration, "not decode a header from bytes that were not read: no Segment");
  }
  write("block header wider than the 16-byte window",
        File(Cat(
            {kInfo, Element(0x1F43B675,
                            Cat({UInt(0xE7, 1000), kBlock40,
                                 WithSize(0xA3, 12, 8, Bytes{0x01, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x50, 0x80, 0x55})}))})),
        1080, "read the rest of the header and take that block's timecode");
  write("BlockGroup with wide size fields",
        File(Cat({kInfo, Element(0x1F43B675,
                                 Cat({UInt(0xE7, 1000), BlockGroup(40),
                                      Element(0xA0, Element(0xA1, Bytes{0x81, 0x00, 0x64, 0x00, 0x66}, 8), 8)}))})),
        1100, "read the rest of the header and take the Block's timecode");
  return rows;
}

std::vector<uint64_t> Find(const Bytes& hay, const Bytes& needle) {
  std::vector<uint64_t> at;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<long>(i))) at.push_back(i);
  return at;
}

TEST(HostileHeaders, EachRowDoesWhatItMust) {
  ScratchDir dir;
  const std::string path = dir.Path("hostile.mkv");
  const std::string infoPath = path + ".Vantrolisca";
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name + ": must " + row.must);
    WriteFile(path, row.file);
    ::unlink(infoPath.c_str());
    RecordingSurface ui;
    ui.fileName = path;
    const RunReport r = Quietly([&] { return RunFromWindow(ui); });
    const auto after = ReadWholeFile(path);
    EXPECT_EQ(r.outcome, row.outcome);
    ASSERT_EQ(after.size(), row.file.size());
    const auto changed = DiffOffsets(row.file, after);
    if (row.outcome != RunOutcome::Rewritten) {
      EXPECT_TRUE(changed.empty()) << changed.size() << " bytes changed";
      EXPECT_FALSE(FileFound(infoPath)) << "an info file without a rewrite";
      EXPECT_FALSE(ui.Messages().empty()) << "the user was told nothing";
      continue;
    }
    EXPECT_EQ(TicksOf(r), row.lastTime);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"書き換えました"});
    // The payload of the stored marker value is the only place written.
    const Bytes& marker = r.change.value().durationLength == 4 ? kStored4 : kStored8;
    const auto sites = Find(row.file, marker);
    ASSERT_EQ(sites.size(), 1u) << "the row must hold its marker Duration once";
    EXPECT_EQ(r.change.value().durationPos, sites[0]);
    for (uint64_t i : changed) EXPECT_TRUE(i >= sites[0] && i < sites[0] + marker.size()) << "byte " << i << " changed";
    uint8_t value[8];
    NewDurationBytes(row.lastTime, r.change.value().durationLength, value);
    EXPECT_EQ(0, std::memcmp(after.data() + sites[0], value, r.change.value().durationLength));
    EXPECT_EQ(BackupBody(ReadWholeFile(infoPath)).size(), 24u + r.change.value().durationLength);
  }
}

}  // namespace
