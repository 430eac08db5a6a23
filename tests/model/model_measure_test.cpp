// The independent model of the measurement (tests/support/model_measure.h) on
// hand-built bytes, one case for each measurement rule (each also measured by
// the product), and on the real fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fileio/filerec.h"
#include "port/format.h"
#include "tests/support/fixtures.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/model_measure.h"
#include "tests/support/null_surface.h"
#include "tests/support/temp_dir.h"

namespace {

using Status = ModelMeasurement::Status;

// Element IDs keep the length marker bits of their first byte, so they can be written and compared
// as they stand: 0x1549A966 takes 4 bytes, 0x2AD7B1 takes 3 and 0x4489 takes 2. The offsets
// expected in SegmentScanPositions and InfoScan count on these widths.
constexpr uint32_t kInfoId = 0x1549A966, kClusterId = 0x1F43B675, kScaleId = 0x2AD7B1, kDurationId = 0x4489;

// Unknown Segment size: a file still being written, never finalised.
Bytes Live(std::initializer_list<Bytes> children) { return Matroska(Cat(children), true); }

// Drops `drop` bytes from the end of a copy, as if the file had been cut there; size fields in
// front of the cut go on claiming the full length. `drop` must not exceed the size, or the
// unsigned subtraction wraps and resize() is asked for a huge vector.
Bytes Cut(Bytes b, size_t drop) {
  b.resize(b.size() - drop);
  return b;
}

// Block data on track 1: track number, timecode, flags, `frame` bytes.
Bytes Data(int16_t tc, size_t frame = 4, uint8_t track = 0x81) {
  // Taken as unsigned so that the shift below works on the two's complement bits: -100 becomes
  // 0xFF9C and is stored big-endian as FF 9C.
  const auto t = static_cast<uint16_t>(tc);
  Bytes d(4 + frame, 0x55);  // sized first, as in Laced
  // The track number is an EBML number with its marker bit: 0x81 is track 1 and 0x82 is track 2.
  // Only 1-byte numbers fit here; the cases with 2-byte ones spell out their bytes.
  d[0] = track;
  d[1] = static_cast<uint8_t>(t >> 8);
  d[2] = static_cast<uint8_t>(t);
  // The lacing bits (0x06) are clear, so the block holds one frame and lasts one DefaultDuration.
  d[3] = 0x80;
  return d;
}

// Xiph-laced data of `frames` frames of 4 bytes.
Bytes Laced(int16_t tc, uint8_t frames) {
  // `frames` must be at least 1: both the stored count and the number of lace sizes are `frames -
  // 1`. For 8 frames the data is 5 + 7 + 32 = 44 bytes.
  const auto t = static_cast<uint16_t>(tc);
  // Sized first: growing a 5-byte vector trips GCC 12's -Warray-bounds when optimised.
  Bytes d(5 + (frames - 1u) + frames * 4u, 0x55);
  // 0x82 sets the lacing bits to Xiph. The byte behind the flags holds the number of frames less
  // one, so a reader has to add 1 before it multiplies by DefaultDuration.
  const Bytes head{0x81, static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t), 0x82, static_cast<uint8_t>(frames - 1)};
  std::copy(head.begin(), head.end(), d.begin());
  // One size byte of 4 for each frame but the last, whose size is whatever remains of the block. A
  // reader needs these bytes to be there, which is what the case cut inside the lace header takes
  // away.
  std::fill_n(d.begin() + 5, frames - 1u, uint8_t{0x04});
  return d;
}

// Takes the payload as it is, so a case can pass one too short to hold a track number and a
// timecode.
Bytes Simple(const Bytes& data) { return Element(0xA3, data); }
// A Block has the same leading bytes as a SimpleBlock, so Data() serves both. It counts as a
// BlockGroup's block only when wrapped in Group().
Bytes Blk(const Bytes& data) { return Element(0xA1, data); }
// Children are written in the order given, which lets a case put BlockDuration or a Void ahead of
// the Block.
Bytes Group(std::initializer_list<Bytes> children) { return Element(0xA0, Cat(children)); }
// In ticks of the file's TimecodeScale, unlike the DefaultDuration in Entry(), which is in
// nanoseconds.
Bytes BlockDuration(uint64_t ticks) { return UInt(0x9B, ticks); }
// A TrackEntry of number and DefaultDuration. The duration has to be divided by the TimecodeScale
// to give ticks: 40000000 ns is 40 ticks at 1 ms but 400 at 0.1 ms. A duration of 0 gives a track
// whose blocks have no length of their own.
Bytes Entry(uint64_t number, uint64_t defaultDurationNs) {
  return Element(0xAE, Cat({UInt(0xD7, number), UInt(0x23E383, defaultDurationNs)}));
}
// Order matters to the cases: with two entries of the same number the first one counts, while with
// two Tracks elements the last one does.
Bytes Tracks(std::initializer_list<Bytes> entries) { return Element(0x1654AE6B, Cat(entries)); }
// An open Cluster has no end of its own, so whatever is appended behind it is walked as if it
// could belong to it. The size field is 8 bytes wide, which makes the header 12 bytes.
Bytes OpenCluster(const Bytes& children) { return Cat({IdBytes(kClusterId), UnknownSize(8), children}); }
// Writes no Timecode by itself, unlike Cluster(), so a case can leave it out, repeat it, place it
// behind the blocks or give it a bad size.
Bytes ClusterRaw(std::initializer_list<Bytes> children) { return Element(kClusterId, Cat(children)); }
// An element the walks do not know, whose ID bytes would read as a large timecode.
Bytes Tail() { return Element(0x7F7F, {}); }

// Ticks of 1 ms, so times in the cases read as milliseconds. The Duration of 9000 differs from the
// last times expected with this Info, so a result taken from it instead of from the blocks would
// show. It relies on kScaleId and kDurationId being defined above.
const Bytes kInfo = Info({UInt(kScaleId, 1000000), Float8(kDurationId, 9000.0)});
// Track 1 with frames of 40 ms, which makes 40 ticks under kInfo. Cases without a Tracks element
// get a block length of 0 instead, so there the last time is the block's start.
const Bytes kTracks40 = Tracks({Entry(1, 40000000)});
// Track 2 holds subtitle cues: their ends are looked for further back.
const Bytes kTextTrack =
    Element(0xAE, Cat({UInt(0xD7, 2), Element(0x86, Bytes{'S', '_', 'T', 'E', 'X', 'T', '/', 'U', 'T', 'F', '8'})}));

// A file past the 1 MiB head whose Segment header starts `before` bytes ahead of it.
Bytes SegmentAtHeadEnd(uint64_t before) {
  // The Void fills the space between the EBML header and the Segment, so its payload depends on
  // how long that header is.
  const Bytes ebml = EbmlHeader();
  // The 5 is the Void's own header: 1 ID byte and a size field forced to 4 bytes below, so it
  // stays the same whatever the payload. The Segment header is 12 bytes: with `before` = 6 the
  // head holds its ID and only 2 of the 8 size bytes, with 12 it holds all of it.
  const uint64_t voidPayload = (uint64_t{1} << 20) - before - ebml.size() - 5;
  return Cat({ebml, Element(0xEC, Bytes(voidPayload, 0), 4), IdBytes(0x18538067), UnknownSize(8), kInfo,
              Cluster(1000, {SimpleBlock(40)})});
}

// `lastTime` is compared with the expectation only when `status` is Measured; in the other rows it
// is a 0 that nothing checks. `rule` is what a failure prints, so it should tell its row apart
// from the rest.
struct Case {
  const char* rule;
  Bytes file;
  Status status;
  uint32_t lastTime;
};

// Built on each call rather than as a global, so the large files among the rows live only as long
// as the test that loops over them.
std::vector<Case> Cases() {
  // Longer than 1 MiB (1048576) on its own, so what follows it lies outside the head wherever it
  // is placed.
  const Bytes big(1100000, 0);
  // Expected times are the Cluster's timecode plus the block's timecode plus its length, the
  // largest sum winning. With kTracks40, 1000 + 100 + 40 = 1140. Eight laced frames of 20 ms give
  // 1000 + 100 + 160 = 1260. A frame of 1500000 ns is 1.5 ticks and rounds to 2, giving 1102,
  // while 1499999 ns rounds to 1. A cue at 1000 lasting 5000 ends at 6000, past a block at 3040
  // that ends at 3080. The 3-byte SimpleBlock holds timecode 0x0100, so 1000 + 256 = 1256.
  return {
      // The head and its top-level walk.
      {"empty file", {}, Status::NotMatroska, 0},
      {"another format", {0x00, 0x00, 0x00, 0x20, 'f', 't', 'y', 'p'}, Status::NotMatroska, 0},
      {"EBML ID cut short", {0x1A, 0x45, 0xDF}, Status::NotMatroska, 0},
      {"EBML ID without its size field", {0x1A, 0x45, 0xDF, 0xA3}, Status::NoSegment, 0},
      {"Segment ends at the end of the file", Matroska(Cat({kInfo, Cluster(1000, {SimpleBlock(40)})})),
       Status::Finalised, 0},
      {"EBML header alone ends at the end of the file", EbmlHeader(), Status::Finalised, 0},
      {"no Segment in the head", Cat({EbmlHeader(), {0xEC, 0x90}}), Status::NoSegment, 0},
      {"Segment size field cut by the end of the file", Cat({EbmlHeader(), {0x18, 0x53, 0x80, 0x67, 0x01, 0xFF}}),
       Status::NoSegment, 0},
      {"Segment size field cut by the 1 MiB head", SegmentAtHeadEnd(6), Status::NoSegment, 0},
      {"Segment header wholly in the head", SegmentAtHeadEnd(12), Status::Measured, 1040},
      {"scans go past the 1 MiB head", Live({kInfo, Element(0xEC, big), Cluster(1000, {SimpleBlock(40)})}),
       Status::Measured, 1040},
      {"finalised past the 1 MiB head", Matroska(Cat({kInfo, Element(0xEC, big), Cluster(1000, {SimpleBlock(40)})})),
       Status::Finalised, 0},

      // The Segment scan.
      {"the last Cluster", Live({kInfo, Cluster(1000, {SimpleBlock(40)}), Cluster(2000, {SimpleBlock(80)})}),
       Status::Measured, 2080},
      {"past the Segment's declared end",
       Cat({EbmlHeader(),
            Element(0x18538067, Cat({kInfo, Cluster(1000, {SimpleBlock(40)})}), 8),
            Cluster(2000, {SimpleBlock(80)}),
            {0x1F}}),
       Status::Measured, 2080},
      {"a zero byte ends the Segment scan",
       Live({kInfo, Cluster(1000, {SimpleBlock(40)}), Bytes(4, 0), Cluster(2000, {SimpleBlock(80)})}), Status::Measured,
       1040},
      {"an ID over 4 bytes ends the Segment scan",
       Live({kInfo, Cluster(1000, {SimpleBlock(40)}), {0x08, 1, 2, 3, 4, 0x80}, Cluster(2000, {SimpleBlock(80)})}),
       Status::Measured, 1040},
      {"a Cluster without a length marker is the last: the one before ends the play time",
       Live(
           {kInfo, Cluster(1000, {SimpleBlock(40)}), {0x1F, 0x43, 0xB6, 0x75, 0x00}, Cluster(2000, {SimpleBlock(80)})}),
       Status::Measured, 1040},
      // 127 bytes of content: stepping by the 1-byte unknown size would land on the next Cluster.
      {"an unknown-size Cluster of any width ends the Segment scan; the Clusters behind it are walked",
       Live({kInfo, Cat({IdBytes(kClusterId), {0xFF}, UInt(0xE7, 1000), SimpleBlock(40, 117)}),
             Cluster(2000, {SimpleBlock(80)})}),
       Status::Measured, 2080},

      // The last-cluster scan: the Cluster timecode.
      {"Timecode with a 2-byte size field", Live({kInfo, ClusterRaw({{0xE7, 0x40, 0x01, 0x0A}, SimpleBlock(40)})}),
       Status::Measured, 50},
      {"Timecode with an 8-byte size field",
       Live({kInfo, ClusterRaw({Element(0xE7, {0x27, 0x10}, 8), SimpleBlock(40)})}), Status::Measured, 10040},
      {"Timecode payload over 8 bytes",
       Live({kInfo, ClusterRaw({Element(0xE7, {0, 0, 0, 0, 0, 0, 0, 0, 10}), SimpleBlock(40)})}), Status::OutOfRange,
       0},
      {"Timecode over 32 bits", Live({kInfo, ClusterRaw({UInt(0xE7, 0x100000000), SimpleBlock(40)})}),
       Status::OutOfRange, 0},
      {"a later Timecode replaces an invalid one",
       Live({kInfo, ClusterRaw({UInt(0xE7, 0x100000000), UInt(0xE7, 2000), SimpleBlock(40)})}), Status::Measured, 2040},
      {"no Timecode: the Cluster stands at 0", Live({kInfo, ClusterRaw({SimpleBlock(40)})}), Status::Measured, 40},
      {"Timecode cut by the end of the file", Live({kInfo, ClusterRaw({SimpleBlock(40), Cut(UInt(0xE7, 1000), 1)})}),
       Status::OutOfRange, 0},

      // The walk.
      {"a Void among the blocks is stepped over",
       Live({kInfo, Cluster(1000, {SimpleBlock(40), Element(0xEC, Bytes(5, 0)), SimpleBlock(80)})}), Status::Measured,
       1080},
      {"an unknown-size Cluster met is entered and starts over",
       Live({kInfo, OpenCluster(Cat({UInt(0xE7, 0x100000000), SimpleBlock(500)})),
             OpenCluster(Cat({UInt(0xE7, 2000), SimpleBlock(40)}))}),
       Status::Measured, 2040},
      {"a known-size Cluster behind an open one is walked too",
       Live({kInfo, OpenCluster(Cat({UInt(0xE7, 1000), SimpleBlock(40)})), Cluster(2000, {SimpleBlock(80)})}),
       Status::Measured, 2080},
      {"a cut header ends the walk",
       Live({kInfo, Cut(Cluster(1000, {SimpleBlock(40), SimpleBlock(80)}), SimpleBlock(80).size() - 1)}),
       Status::Measured, 1040},
      {"elements behind the Cluster are stepped over",
       Live({kInfo, Cluster(1000, {SimpleBlock(40)}),
             Element(0x1C53BB6B, Element(0xBB, {0xA3, 0x84, 0x81, 0x7F, 0x7F, 0x80}))}),
       Status::Measured, 1040},

      // Block bounds: the track number and both timecode bytes inside the file and the block.
      {"SimpleBlock of 1 byte", Live({kInfo, Cluster(1000, {SimpleBlock(40), Simple({0x81}), Tail()})}),
       Status::Measured, 1040},
      {"SimpleBlock of 2 bytes", Live({kInfo, Cluster(1000, {SimpleBlock(40), Simple({0x81, 0x00}), Tail()})}),
       Status::Measured, 1040},
      // Track number and timecode inside the block: it counts, flags byte or not.
      {"SimpleBlock of 3 bytes", Live({kInfo, Cluster(1000, {SimpleBlock(40), Simple({0x81, 0x01, 0x00}), Tail()})}),
       Status::Measured, 1256},
      {"timecode past the block's own end",
       Live({kInfo, Cluster(1000, {SimpleBlock(40), Simple({0x40, 0x01, 0x00}), Tail()})}), Status::Measured, 1040},
      {"2-byte track number, 4 bytes",
       Live({kInfo, Cluster(1000, {SimpleBlock(40), Simple({0x40, 0x01, 0x00, 0x64})})}), Status::Measured, 1100},
      {"Block of 2 bytes in a BlockGroup",
       Live({kInfo, Cluster(1000, {SimpleBlock(40), Group({Blk({0x81, 0x00}), Tail()})})}), Status::Measured, 1040},
      {"Block of 3 bytes in a BlockGroup",
       Live({kInfo, Cluster(1000, {SimpleBlock(40), Group({Blk({0x81, 0x01, 0x00}), BlockDuration(1)})})}),
       Status::Measured, 1257},
      {"track number without a length marker",
       Live({kInfo, Cluster(1000, {SimpleBlock(40), Simple({0x00, 0x00, 0x64, 0x80, 0x55})})}), Status::Measured, 1040},
      {"Block behind BlockDuration", Live({kInfo, Cluster(1000, {Group({BlockDuration(26), Blk(Data(80))})})}),
       Status::Measured, 1106},
      {"Block timecode ending at byte 64 of the BlockGroup",
       Live({kInfo, Cluster(1000, {SimpleBlock(40), Group({Element(0xEC, Bytes(55, 0)), Blk(Data(80))})})}),
       Status::Measured, 1080},
      {"Block behind other children, past byte 64 of the BlockGroup",
       Live({kInfo, Cluster(1000, {SimpleBlock(40), Group({Element(0xEC, Bytes(56, 0)), Blk(Data(80))})})}),
       Status::Measured, 1080},

      // Block ends: BlockDuration, else DefaultDuration x frames, else 0.
      {"DefaultDuration of the block's track", Live({kInfo, kTracks40, Cluster(1000, {SimpleBlock(100)})}),
       Status::Measured, 1140},
      {"BlockDuration wins over DefaultDuration",
       Live({kInfo, kTracks40, Cluster(1000, {Group({Blk(Data(100)), BlockDuration(10)})})}), Status::Measured, 1110},
      {"BlockDuration 0 is a duration",
       Live({kInfo, kTracks40, Cluster(1000, {Group({Blk(Data(100)), BlockDuration(0)})})}), Status::Measured, 1100},
      {"laced block: DefaultDuration times the lace count",
       Live({kInfo, Tracks({Entry(1, 20000000)}), Cluster(1000, {Simple(Laced(100, 8))})}), Status::Measured, 1260},
      {"a SimpleBlock cut by the end of the file does not count",
       Live({kInfo, kTracks40, Cut(Cluster(1000, {SimpleBlock(40), SimpleBlock(100, 100)}), 50)}), Status::Measured,
       1080},
      {"a Block cut by the end of the file does not count, not even its start",
       Live({kInfo, kTracks40, Cut(Cluster(1000, {Group({BlockDuration(26), Blk(Data(100, 100))})}), 50)}),
       Status::NoBlock, 0},
      {"a laced block cut inside its lace header does not count",
       Live({kInfo, Tracks({Entry(1, 20000000)}), Cut(Cluster(1000, {Simple(Laced(100, 8))}), 8 + 32)}),
       Status::NoBlock, 0},
      {"DefaultDuration rounds half up", Live({kInfo, Tracks({Entry(1, 1500000)}), Cluster(1000, {SimpleBlock(100)})}),
       Status::Measured, 1102},
      {"DefaultDuration rounds below half down",
       Live({kInfo, Tracks({Entry(1, 1499999)}), Cluster(1000, {SimpleBlock(100)})}), Status::Measured, 1101},
      {"DefaultDuration in the file's timecode scale",
       Live({Info({UInt(kScaleId, 100000), Float8(kDurationId, 1.0)}), kTracks40, Cluster(10000, {SimpleBlock(100)})}),
       Status::Measured, 10500},
      {"no TimecodeScale and no Duration: 1 ms ticks",
       Live({Info({Element(0x7BA9, {'t'})}), kTracks40, Cluster(1000, {SimpleBlock(100)})}), Status::Measured, 1140},
      {"a track not in Tracks", Live({kInfo, kTracks40, Cluster(1000, {Simple(Data(100, 4, 0x82))})}), Status::Measured,
       1100},
      {"a 2-byte track number",
       Live({kInfo, Tracks({Entry(1, 40000000), Entry(2, 10000000)}),
             Cluster(1000, {Simple({0x40, 0x02, 0x00, 0x64, 0x80, 0x55})})}),
       Status::Measured, 1110},
      {"the first TrackEntry with the number",
       Live({kInfo, Tracks({Entry(1, 40000000), Entry(1, 10000000)}), Cluster(1000, {SimpleBlock(100)})}),
       Status::Measured, 1140},
      {"the last Tracks", Live({kInfo, Tracks({Entry(1, 10000000)}), kTracks40, Cluster(1000, {SimpleBlock(100)})}),
       Status::Measured, 1140},

      // The last time: the largest end over both kinds, never wrapped.
      {"a BlockGroup ending after the last SimpleBlock",
       Live({kInfo, Cluster(3000, {SimpleBlock(200), BlockGroup(392)})}), Status::Measured, 3392},
      {"the block that ends last, not the one that starts last",
       Live({kInfo, Tracks({Entry(1, 40000000), Entry(2, 500000000)}),
             Cluster(1000, {Simple(Data(100, 4, 0x82)), SimpleBlock(200)})}),
       Status::Measured, 1600},
      {"below 0 is not measured", Live({kInfo, Cluster(0, {SimpleBlock(-100)})}), Status::OutOfRange, 0},
      {"above 2^32-1 is not measured", Live({kInfo, Cluster(0xFFFFFFFF, {SimpleBlock(1)})}), Status::OutOfRange, 0},
      {"2^32-1 is measured", Live({kInfo, Cluster(0xFFFFFFFF, {SimpleBlock(0)})}), Status::Measured, 0xFFFFFFFF},
      {"2^32-1 reached by the block", Live({kInfo, Cluster(0xFFFFFF00, {SimpleBlock(0xFF)})}), Status::Measured,
       0xFFFFFFFF},
      {"a block at 0 in a Cluster at 0 measures 0", Live({kInfo, Cluster(0, {SimpleBlock(0)})}), Status::Measured, 0},
      // A child claiming 17 MiB past its Cluster and the file was never read:
      // the look-back for a cue goes on past it.
      {"a subtitle cue two Clusters back, behind a cut block claiming 17 MiB",
       Live({kInfo, Tracks({Entry(1, 40000000), kTextTrack}),
             Cluster(1000, {Group({Blk(Data(0, 4, 0x82)), BlockDuration(5000)})}), Cluster(2000, {SimpleBlock(40)}),
             ClusterRaw({UInt(0xE7, 3000), SimpleBlock(40), Cat({IdBytes(0xA3), SizeField(17u << 20), Data(80)})})}),
       Status::Measured, 6000},
      {"a subtitle cue two Clusters back, behind a Void claiming 17 MiB",
       Live({kInfo, Tracks({Entry(1, 40000000), kTextTrack}),
             Cluster(1000, {Group({Blk(Data(0, 4, 0x82)), BlockDuration(5000)})}), Cluster(2000, {SimpleBlock(40)}),
             ClusterRaw({UInt(0xE7, 3000), SimpleBlock(40), Cat({IdBytes(0xEC), SizeField(17u << 20), Bytes(4, 0)})})}),
       Status::Measured, 6000},
      // A track none of the last two Clusters holds may still play past them.
      {"a track the last two Clusters lack, looked for further back",
       Live({kInfo, Tracks({Entry(1, 40000000), Entry(2, 0)}),
             Cluster(1000, {Group({Blk(Data(0, 4, 0x82)), BlockDuration(5000)})}), Cluster(2000, {SimpleBlock(40)}),
             Cluster(3000, {SimpleBlock(40)})}),
       Status::Measured, 6000},
      {"no block in the last Cluster: the one before ends the play time",
       Live({kInfo, Cluster(1000, {SimpleBlock(40)}), Cluster(2000, {})}), Status::Measured, 1040},
      {"an invalid Timecode and no block", Live({kInfo, ClusterRaw({UInt(0xE7, 0x100000000)})}), Status::NoBlock, 0},
      {"no Cluster", Live({kInfo}), Status::NoBlock, 0},
  };
}

// The product's measurement of the same bytes, from a file, in the model's terms.
ModelMeasurement ProductMeasure(const TempDir& dir, const Bytes& bytes) {
  // The same name serves every case: each call writes its bytes over the previous file, so the
  // record has to be closed before the next call.
  const std::string path = dir.Path("case.mkv");
  WriteFile(path, bytes);
  // Stays at its defaults when the file can't be opened. The early return comes before the trace
  // sink is set, so there is nothing to undo on that path.
  ModelMeasurement out;
  FileRec file;
  if (!OpenFileRec(&file, path, GENERIC_READ)) return out;
  NullSurface ui;
  // The sink is shared state outside this function, so it is replaced for the length of the
  // measurement and given up right after it. An exit added between the two calls would leave the
  // discarding sink in place for later tests.
  SetTraceSink(DiscardTrace);
  const Measurement m = MeasureFile(&file, ui);
  SetTraceSink(nullptr);
  // A failed close marks the test as failed but doesn't stop it; the measurement is already held
  // in `m` and is still translated.
  EXPECT_TRUE(CloseFileRec(&file));
  // Written out case by case because the product's statuses and the model's are separate enums.
  // There is no default branch, so a compiler that warns about unhandled enumerators points here
  // when one is added.
  switch (m.status) {
    case MeasureStatus::NotMatroska:
      out.status = Status::NotMatroska;
      break;
    case MeasureStatus::NoSegment:
      out.status = Status::NoSegment;
      break;
    case MeasureStatus::NoBlock:
      out.status = Status::NoBlock;
      break;
    case MeasureStatus::OutOfRange:
      out.status = Status::OutOfRange;
      break;
    case MeasureStatus::Measured:
      out.status = Status::Measured;
      break;
    // This status and HeadUnread have no counterpart in the model. They fail the test here and
    // leave `out.status` at its default.
    case MeasureStatus::Cancelled:
      ADD_FAILURE() << "cancelled with no window to close";
      break;
    case MeasureStatus::HeadUnread:
      ADD_FAILURE() << "the head of a file just written was not read";
      break;
  }
  // A finished file is measured too; the model names it apart.
  if (m.finalised) out.status = Status::Finalised;
  // Copied whatever the status is. A finalised file has a last time as well, and FollowsEachRule
  // compares it with the model's.
  out.lastTime = LastTicks(m);
  out.lastExact = LastExact(m);
  return out;
}

// Each rule, through the model and through the product's own measurement.
TEST(ModelMeasure, FollowsEachRule) {
  // One directory for the whole loop; ProductMeasure() rewrites its single file there for each
  // case.
  TempDir dir;
  for (const Case& c : Cases()) {
    // Called without the third argument, the model stops at Finalised for a finished file and
    // gives no time to compare.
    const ModelMeasurement m = ModelMeasure(c.file);
    const ModelMeasurement product = ProductMeasure(dir, c.file);
    // Both results have the same type because ProductMeasure() answers in the model's terms, so
    // one set of checks does for both and `who` tells in a failure which side broke the rule.
    for (const auto& [who, got] : {std::pair{"model", m}, std::pair{"product", product}}) {
      // One side is made a std::string so that the texts are compared; two C strings would be
      // compared by address. Using names rather than enum values also makes a failure readable.
      EXPECT_EQ(ModelStatusName(got.status), std::string(ModelStatusName(c.status))) << who << ": " << c.rule;
      if (c.status == Status::Measured) {
        EXPECT_EQ(got.lastTime, c.lastTime) << who << ": " << c.rule;
      }
    }
    // The table holds no time for finished files, so the two sides are checked against each other.
    // Passing true makes the model measure on where it would otherwise stop at Finalised, which is
    // what the product does anyway.
    if (c.status == Status::Finalised) {
      EXPECT_EQ(product.lastTime, ModelMeasure(c.file.data(), c.file.size(), true).lastTime) << c.rule;
    }
  }
}

// Ticks of 10 ms, frames of 16 ms (1.6 ticks) that start at 0.4 + 1.6 k ticks,
// each timecode rounded to the nearest tick: 0, 2, 4, 5, 7, 8. The last frame
// truly starts at 8.4 and ends at 10.0; its own timecode says 9.6.
Bytes CoarseRun(std::initializer_list<Bytes> blocks, const char* codecId = "A_AAC", uint32_t scale = 10000000,
                uint64_t frameTenths = 16) {
  // Copied into a string first so that the CodecID payload can be made from its iterators, without
  // the terminating zero. The first letter of the ID matters to the cases: "A_" stands for audio,
  // "V_" for video.
  const std::string id(codecId);
  // `frameTenths` is the frame length in tenths of a tick, so it keeps its value in ticks when
  // `scale` changes: 16 * 10000000 / 10 is 16 ms, and with a scale of 1000000 it is 1.6 ms. The
  // multiplication comes first and is done in 64 bits, so no fraction is lost early.
  const Bytes entry = Element(
      0xAE, Cat({UInt(0xD7, 1), Element(0x86, Bytes(id.begin(), id.end())), UInt(0x23E383, frameTenths * scale / 10)}));
  // The Cluster stands at 0, so the block timecodes are the file's times and `exact` can be worked
  // out from them directly.
  return Live({Info({UInt(kScaleId, scale), Float8(kDurationId, 100.0)}), Tracks({entry}), Cluster(0, blocks)});
}
// 0x75A2 is DiscardPadding, in nanoseconds: 1 ms, or 0.1 of a 10 ms tick. There is no
// BlockDuration, so the padding alone has to end the run.
Bytes Padded(int16_t tc) { return Group({Blk(Data(tc)), UInt(0x75A2, 1000000)}); }
// The default of 2 is the frame of 1.6 ticks rounded to a whole tick. Passing 3 or 0 puts the
// value a tick or more away from 1.6, and it is then no longer taken for the rounded frame length.
Bytes Stored(int16_t tc, uint64_t ticks = 2) { return Group({Blk(Data(tc)), BlockDuration(ticks)}); }
// The last frame padded by 6.5 ms, its BlockDuration (0.95 ticks) rounded to 1.
Bytes PaddedStored(int16_t tc) { return Group({Blk(Data(tc)), UInt(0x75A2, 6500000), BlockDuration(1)}); }

// Where ticks are coarse, an audio track's last block starts where the blocks
// before it put it: each bounds its start within half a tick of its own
// timecode plus the frames between, and the earliest start they allow counts.
TEST(ModelMeasure, CoarseTicksPlaceTheLastAudioBlockByTheFramesBefore) {
  // Shortens the rows only. These blocks carry no BlockDuration, so their length comes from the
  // track's DefaultDuration.
  const auto S = [](int16_t tc) { return SimpleBlock(tc); };
  // A block with timecode t and n frames before the last bounds the last start to t + 1.6n, give
  // or take 0.5. For 0, 2, 4, 5, 7, 8 the block at 4 gives 4 + 4.8 = 8.8, so at least 8.3, and the
  // last one's own 8 gives at most 8.5. The earliest, 8.3, plus 1.6 makes 9.9. In the jump case 5
  // + 3.2 gives at least 7.7, while 4 + 4.8 asks for at least 8.3, above the 8.1 allowed by 6 +
  // 1.6, so the run ends there: 7.7 + 1.6 = 9.3.
  const struct {
    const char* rule;
    Bytes file;
    double exact;  // ticks
  } cases[] = {
      // The blocks bound the last one's start to [8.3, 8.5].
      {"back to back: the last starts at 8.4", CoarseRun({S(0), S(2), S(4), S(5), S(7), S(8)}), 9.9},
      // True starts 0.4, 2.0, 3.6, then 0.6 ticks back 4.6, 6.2, 7.8 (rounded 5, 6, 8):
      // the block before the jump does not fit, the two after bound the last to [7.7, 8.1].
      {"a jump back ends the run", CoarseRun({S(0), S(2), S(4), S(5), S(6), S(8)}), 9.3},
      // Frames of two whole ticks: every block agrees with the last one's timecode.
      {"frames of whole ticks: the own timecode", CoarseRun({S(0), S(2), S(4), S(6), S(8)}, "A_AAC", 10000000, 20),
       10.0},
      {"ticks of 1 ms: the own timecode", CoarseRun({S(0), S(2), S(4), S(5), S(7), S(8)}, "A_AAC", 1000000), 9.6},
      {"a video track: the own timecode", CoarseRun({S(0), S(2), S(4), S(5), S(7), S(8)}, "V_VP8"), 9.6},
      // A BlockDuration within a tick of the frames' length is that length
      // rounded (mkvmerge writes 16 ms as 2 ticks): the exact one counts.
      {"lengths stored rounded to ticks are the frames' own",
       CoarseRun({Stored(0), Stored(2), Stored(4), Stored(5), Stored(7), S(8)}), 9.9},
      {"a last block's rounded BlockDuration: its frames' length, placed by the run",
       CoarseRun({S(0), S(2), S(4), S(5), S(7), Stored(8)}), 9.9},
      {"a padded last block's rounded BlockDuration: its frames less the padding",
       CoarseRun({S(0), S(2), S(4), S(5), S(7), PaddedStored(8)}), 9.25},
      {"a BlockDuration a tick or more off the frames' length is kept",
       CoarseRun({S(0), S(2), S(4), S(5), S(7), Stored(8, 3)}), 11.0},
      {"a BlockDuration off the frames' length ends the run",
       CoarseRun({Stored(0, 0), Stored(2, 0), Stored(4, 0), Stored(5, 0), Stored(7, 0), S(8)}), 9.6},
      {"a video track: a BlockDuration is the end as written",
       CoarseRun({S(0), S(2), S(4), S(5), S(7), Stored(8)}, "V_VP8"), 10.0},
      {"ticks of 1 ms: a BlockDuration is the end as written",
       CoarseRun({S(0), S(2), S(4), S(5), S(7), Stored(8)}, "A_AAC", 1000000), 10.0},
      {"padding before the last block ends the run", CoarseRun({S(0), S(2), S(4), S(5), Padded(7), S(8)}), 9.6},
  };
  // Declared after the table because only the product needs a file; the model reads the bytes in
  // memory.
  TempDir dir;
  for (const auto& c : cases) {
    const ModelMeasurement m = ModelMeasure(c.file);
    const ModelMeasurement product = ProductMeasure(dir, c.file);
    for (const auto& [who, got] : {std::pair{"model", m}, std::pair{"product", product}}) {
      // Ends the whole test at the first case that isn't measured, since `lastExact` would mean
      // nothing there. The rows behind it are then not run.
      ASSERT_EQ(ModelStatusName(got.status), std::string(ModelStatusName(Status::Measured))) << who << ": " << c.rule;
      // Compared with a tolerance because tenths such as 1.6 have no exact binary form. 1e-6 of a
      // tick is still far below the smallest gap between the outcomes told apart here, such as 9.6
      // and 9.9.
      EXPECT_NEAR(got.lastExact, c.exact, 1e-6) << who << ": " << c.rule;
    }
  }
}

// Where the Segment scan leaves Info, Tracks and the last Cluster.
TEST(ModelMeasure, SegmentScanPositions) {
  // 32 bytes with its header. It pushes Info away from the start of the Segment's data, so a scan
  // that assumed Info comes first would report the wrong place.
  const Bytes seekVoid = Element(0xEC, Bytes(30, 0));
  const Bytes c1 = Cluster(1000, {SimpleBlock(40)});
  const Bytes c2 = Cluster(2000, {SimpleBlock(80)});
  // Offset of the Segment's first child. The 12 holds only while Matroska() writes the unknown
  // size in 8 bytes.
  const uint64_t data = EbmlHeader().size() + 12;  // Segment ID and an 8-byte size field
  const uint64_t info = data + seekVoid.size();
  const uint64_t tracks = info + kInfo.size();
  // Where the ID of `c2` starts; positions of elements are those of their first ID byte, not of
  // their payload.
  const uint64_t last = tracks + kTracks40.size() + c1.size();

  // The element behind `c2` is a Cues of 9 bytes. It must be stepped over without displacing `c2`
  // as the last Cluster.
  ModelMeasurement m = ModelMeasure(Live({seekVoid, kInfo, kTracks40, c1, c2, Element(0x1C53BB6B, Bytes(9, 0))}));
  EXPECT_EQ(m.segmentPos, EbmlHeader().size());
  EXPECT_EQ(m.infoPos, info);
  // Info's payload is 18 bytes, so its size field takes 1 byte: 4 + 1 = 5.
  EXPECT_EQ(m.infoDataPos, info + 5);
  EXPECT_EQ(m.tracksPos, tracks);
  EXPECT_EQ(m.lastClusterPos, last);
  // Equal to `lastClusterPos` here because the Clusters have known sizes and the last one holds a
  // block. The open Clusters below set the two apart.
  EXPECT_EQ(m.measuredClusterPos, last);

  // Recorded although nothing can be stepped over: then the walk ends.
  const Bytes bareInfo{0x15, 0x49, 0xA9, 0x66, 0x00};
  // The size byte 0x00 has no length marker, so there is no telling where Info ends. `c2` behind
  // it is never reached, and `c1` remains the last Cluster.
  m = ModelMeasure(Live({c1, bareInfo, c2}));
  EXPECT_EQ(m.infoPos, data + c1.size());
  // Only the 4 ID bytes are added: a size field without a marker counts as no bytes, unlike the 5
  // in the first part.
  EXPECT_EQ(m.infoDataPos, data + c1.size() + 4);
  EXPECT_FALSE(m.hasDuration);
  EXPECT_EQ(m.lastClusterPos, data);
  EXPECT_EQ(m.lastTime, 1040u);

  // Live writers: the Segment scan stops at the first open Cluster, the blocks
  // come from the last one entered.
  const Bytes open1 = OpenCluster(Cat({UInt(0xE7, 1000), SimpleBlock(40)}));
  m = ModelMeasure(Live({kInfo, open1, OpenCluster(Cat({UInt(0xE7, 2000), SimpleBlock(80)}))}));
  EXPECT_EQ(m.lastClusterPos, data + kInfo.size());
  // The scan of the Segment can't step over `open1` and stays at it, while the walk from there
  // enters the second Cluster and takes its timecode: 2000 + 80 = 2080.
  EXPECT_EQ(m.measuredClusterPos, data + kInfo.size() + open1.size());
  EXPECT_EQ(m.lastTime, 2080u);
}

// `payloadOffset` and `length` are checked only when `hasDuration` is true; `scale` is checked in
// every row, since a missing or bad TimecodeScale still has to leave the default of 1000000.
struct InfoCase {
  const char* rule;
  Bytes file;
  bool hasDuration;
  uint64_t payloadOffset;  // from Info's data
  uint32_t length;
  uint32_t scale;
};

// Offsets are the bytes ahead of the Duration's payload, its own 3-byte header included. After a
// 7-byte TimecodeScale that is 7 + 3 = 10; with an 8-byte size field the scale takes 3 + 8 + 3 =
// 14, giving 17. In the row with the size 0x100000010, 7 bytes of scale and 9 of Void put the
// Duration's header at 16, exactly where Info would end if only the low 32 bits of the size were
// kept.
TEST(ModelMeasure, InfoScan) {
  const Bytes scale1ms = UInt(kScaleId, 1000000);  // 7 bytes
  const Bytes d8 = Float8(kDurationId, 100.0);
  const Bytes cluster = Cluster(1000, {SimpleBlock(40)});
  // Adds a Cluster behind Info, so a walk that runs past Info's end meets other bytes rather than
  // the end of the file. The rows about cuts build their file themselves, because there Info has
  // to come last.
  const auto withInfo = [&](std::initializer_list<Bytes> children) { return Live({Info(children), cluster}); };
  const InfoCase cases[] = {
      {"TimecodeScale then an 8-byte Duration", withInfo({scale1ms, d8}), true, 10, 8, 1000000},
      {"a 4-byte Duration", withInfo({scale1ms, Float4(kDurationId, 100.0f)}), true, 10, 4, 1000000},
      {"Duration first: the TimecodeScale behind it is in force", withInfo({d8, UInt(kScaleId, 100000)}), true, 3, 8,
       100000},
      {"another scale", withInfo({UInt(kScaleId, 100000), d8}), true, 10, 8, 100000},
      {"no Duration: the scale as read", withInfo({UInt(kScaleId, 100000)}), false, 0, 0, 100000},
      {"no Duration and no TimecodeScale: the default", withInfo({Element(0x7BA9, {'t'})}), false, 0, 0, 1000000},
      {"TimecodeScale with a 2-byte size field", withInfo({{0x2A, 0xD7, 0xB1, 0x40, 0x03, 0x01, 0x86, 0xA0}, d8}), true,
       11, 8, 100000},
      {"TimecodeScale with an 8-byte size field", withInfo({Element(kScaleId, {0x01, 0x86, 0xA0}, 8), d8}), true, 17, 8,
       100000},
      {"TimecodeScale over 8 bytes: no value, the walk goes on", withInfo({Element(kScaleId, Bytes(9, 1)), d8}), true,
       16, 8, 1000000},
      {"TimecodeScale over 32 bits: the default", withInfo({UInt(kScaleId, 0x100000000), d8}), true, 12, 8, 1000000},
      {"TimecodeScale of 0: the default", withInfo({UInt(kScaleId, 0), d8}), true, 8, 8, 1000000},
      {"TimecodeScale without a length marker", withInfo({{0x2A, 0xD7, 0xB1, 0x00}, d8}), false, 0, 0, 1000000},
      {"a zero byte ends the walk", withInfo({scale1ms, {0x00}, d8}), false, 0, 0, 1000000},
      {"a Duration of 10 bytes", withInfo({Element(kDurationId, Bytes(10, 0x40))}), true, 3, 10, 1000000},
      {"Duration spilling past Info's end",
       Live({Cat({IdBytes(kInfoId), SizeField(scale1ms.size() + d8.size() - 4), scale1ms, d8}), cluster}), false, 0, 0,
       1000000},
      {"Duration cut by the end of the file", Live({Cut(Info({scale1ms, d8}), 3)}), false, 0, 0, 1000000},
      {"TimecodeScale cut by the end of the file", Live({Cut(Info({UInt(kScaleId, 100000)}), 1)}), false, 0, 0,
       1000000},
      {"Info's size is its whole value",
       Live({Cat({IdBytes(kInfoId), SizeField(0x100000010, 8), scale1ms, Element(0xEC, Bytes(7, 0)), d8})}), true, 19,
       8, 1000000},
      {"the last Info", Live({kInfo, Info({UInt(kScaleId, 100000), Float4(kDurationId, 2.0f)}), cluster}), true, 10, 4,
       100000},
  };
  for (const InfoCase& c : cases) {
    const ModelMeasurement m = ModelMeasure(c.file);
    EXPECT_EQ(m.hasDuration, c.hasDuration) << c.rule;
    EXPECT_EQ(m.timecodeScale, c.scale) << c.rule;
    // Without a Duration there is no site to check, and the offsets in the row are only zeros.
    if (!c.hasDuration) continue;
    // Checked relative to `infoDataPos`, so the rows needn't know how long the EBML header or an
    // Info in front is.
    EXPECT_EQ(m.durationPos, m.infoDataPos + c.payloadOffset) << c.rule;
    EXPECT_EQ(m.durationLength, c.length) << c.rule;
    // A Duration longer than 8 bytes is reported with its place and length but none of its bytes:
    // for the row of 10 bytes `kept` is 0 and all eight stored bytes must be 0.
    const uint64_t kept = std::min<uint64_t>(c.length <= 8 ? c.length : 0, 8);
    for (uint64_t i = 0; i < 8; ++i) {
      // The bytes are held as in the file, starting at index 0. A 4-byte Duration fills the first
      // four and leaves the rest 0, so stale or misaligned bytes would show.
      const uint8_t want = i < kept ? c.file[m.durationPos + i] : 0;
      EXPECT_EQ(m.durationBytes[i], want) << c.rule << " byte " << i;
    }
  }
}

// The model finds the Duration site, the last Cluster and the last time as
// the independent walker does.
class ModelOnFixture : public ::testing::TestWithParam<FixtureRow> {};

// Measures each fixture twice: as it is, to learn whether it counts as finalised, then with that
// stop lifted, so that finished files can be compared by position and last time too.
TEST_P(ModelOnFixture, AgreesWithTheIndependentWalker) {
  const FixtureRow& row = GetParam();
  const Bytes file = ReadWholeFile(row.Path());
  ASSERT_FALSE(file.empty());
  // Compared in both directions: an unfinished file taken for a finished one fails just as the
  // reverse does.
  EXPECT_EQ(ModelMeasure(file).status == Status::Finalised, row.finalised);

  const ModelMeasurement m = ModelMeasure(file.data(), file.size(), true);
  EXPECT_EQ(m.hasDuration, row.durationLength != 0);
  // Compared even when there is no Duration, so the row and the model must then hold the same
  // value for a missing position.
  EXPECT_EQ(m.durationPos, row.durationPos);
  EXPECT_EQ(m.durationLength, row.durationLength);
  // Runs over the row's bytes only, so the model's array must be at least as long as the row's.
  EXPECT_TRUE(std::equal(row.durationBytes.begin(), row.durationBytes.end(), m.durationBytes.begin()));
  // The scale is compared only for rows with a Duration; for the others this test leaves it open.
  if (row.durationLength != 0) {
    EXPECT_EQ(m.timecodeScale, row.timecodeScale);
  }
  // With unknown-size Clusters the Segment scan stops at the first open one, as
  // SegmentScanPositions shows, so its position isn't held against the row's.
  if (!row.clusterUnknownSize) {
    EXPECT_EQ(m.lastClusterPos, row.lastClusterPos);
  }
  // A fixture with nothing to measure must say NoBlock rather than give a time of 0, which is also
  // a valid result. The return keeps the time check below from running on it.
  if (!row.measurable) {
    EXPECT_EQ(ModelStatusName(m.status), std::string(ModelStatusName(Status::NoBlock)));
    return;
  }
  // For a finalised row the status isn't pinned here; its last time below still has to match.
  if (!row.finalised) {
    EXPECT_EQ(ModelStatusName(m.status), std::string(ModelStatusName(Status::Measured)));
  }
  EXPECT_EQ(m.lastTime, row.expectedLastTime);
}

// The names made by FixtureTestName() have to be unique within this set and hold only characters
// GoogleTest allows in a test name, or the registration is refused.
INSTANTIATE_TEST_SUITE_P(JsMuxers, ModelOnFixture, ::testing::ValuesIn(LoadJsFixtureRows()),
                         [](const auto& p) { return FixtureTestName(p.param.file); });
// The same test over a second set of rows. The prefix is part of the full test name, so a fixture
// name may occur in both sets, and either set can be picked out with a filter.
INSTANTIATE_TEST_SUITE_P(Real, ModelOnFixture, ::testing::ValuesIn(LoadFixtureRows()),
                         [](const auto& p) { return FixtureTestName(p.param.file); });

}  // namespace
