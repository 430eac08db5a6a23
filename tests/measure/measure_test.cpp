// The measurement driver's account: log lines, stages, messages and results.
#include <gtest/gtest.h>

#include "port/format.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/model_measure.h"
#include "tests/support/recording_surface.h"
#include "tests/support/sparse_file.h"
#include "tests/support/temp_dir.h"

namespace {

struct Measured {
  uint32_t last;
  RecordingSurface ui;
  Measurement result;
};

Measured Measure(const TempDir& dir, const Bytes& bytes) {
  const std::string path = dir.Path("m.mkv");
  WriteFile(path, bytes);
  Measured m{};
  FileRec file;
  EXPECT_TRUE(OpenFileRec(&file, path, GENERIC_READ));
  m.last = MeasuredTicks(m.ui, &file, &m.result);
  EXPECT_TRUE(CloseFileRec(&file));
  return m;
}

const Bytes kInfo = Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, 5000.0)});

TEST(Driver, Results) {
  struct Case {
    const char* name;
    Bytes cluster;
    uint32_t last;
    std::string resultLine;  // "" : none
    bool alone = false;      // no Cluster before it
  };
  const Case cases[] = {
      {"the later block wins, of either kind", Cluster(120000, {SimpleBlock(960), BlockGroup(980)}), 120980,
       "A1's TimeCode 120980"},
      {"a tie names the SimpleBlock", Cluster(120000, {BlockGroup(980), SimpleBlock(980)}), 120980,
       "A3's TimeCode 120980"},
      {"BlockGroup only", Cluster(120000, {BlockGroup(950), BlockGroup(980)}), 120980, "A1's TimeCode 120980"},
      {"negative", Cluster(120000, {SimpleBlock(-100)}), 119900, "A3's TimeCode 119900"},
      {"block at 0 gives the Cluster's time", Cluster(120000, {SimpleBlock(0)}), 120000, "A3's TimeCode 120000"},
      {"no block", Cluster(120000, {}), 0, "", true},
      {"an empty last Cluster: the one before ends it", Cluster(120000, {}), 5, "A3's TimeCode 5"},
      // Never wrapped: below 0 or past 32 bits is no measurement.
      {"below 0", Cluster(0, {SimpleBlock(-100)}), 0, "", true},
      {"past 32 bits", Cluster(0xFFFFFFF0u, {SimpleBlock(100)}), 0, ""},
      {"Timecode over 32 bits", Element(0x1F43B675, Cat({UInt(0xE7, uint64_t{1} << 32), SimpleBlock(5)})), 0, ""},
      {"just inside 32 bits", Cluster(0xFFFFFF00u, {SimpleBlock(0xFF)}), 0xFFFFFFFFu, "A3's TimeCode -1"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Matroska(Cat({kInfo, c.alone ? Bytes{} : Cluster(0, {SimpleBlock(5)}), c.cluster}), true);
    Measured m = Measure(dir, file);
    EXPECT_EQ(m.last, c.last);
    const auto log = m.ui.Log();
    EXPECT_EQ(log.back(), c.resultLine.empty() ? "--- 結果 ---" : c.resultLine);
    EXPECT_TRUE(m.ui.Messages().empty());
    EXPECT_EQ(m.ui.Values(SurfaceEvent::Stage), (std::vector<int>{0, 1, 2, 3}));
  }
}

// Blocks end where their frames end: BlockDuration, else the track's
// DefaultDuration times the frames the block holds; a block cut by the end of
// the file counts with its start only.
TEST(Driver, BlockEnds) {
  // Track 1: 40 ms frames; track 2: 20 ms frames (nanoseconds).
  const auto entry = [](uint64_t number, uint64_t nanoseconds) {
    return Element(0xAE, Cat({UInt(0xD7, number), UInt(0x23E383, nanoseconds)}));
  };
  const Bytes tracks = Element(0x1654AE6B, Cat({entry(1, 40000000), entry(2, 20000000), Element(0xAE, UInt(0xD7, 3))}));
  // A laced block on track 2 (Xiph lacing) holding 8 frames: lace count 7.
  const Bytes laced = Element(0xA3, Bytes{0x82, 0x00, 0x64, 0x82, 0x07, 1, 1, 1, 1, 1, 1, 1, 9, 9, 9, 9, 9, 9, 9, 9});
  const Bytes track3 = Element(0xA3, Bytes{0x83, 0x01, 0x2C, 0x80, 5});
  struct Case {
    const char* name;
    Bytes cluster;
    uint32_t scale;
    uint32_t last;
  };
  const Bytes info1ms = Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, 1.0)});
  const Case cases[] = {
      {"DefaultDuration", Cluster(1000, {SimpleBlock(200)}), 1000000, 1240},
      {"laced frames", Cluster(1000, {SimpleBlock(200), laced}), 1000000, 1260},
      {"track without DefaultDuration", Cluster(1000, {track3}), 1000000, 1300},
      {"BlockDuration over DefaultDuration",
       Cluster(1000, {Element(0xA0, Cat({Element(0xA1, Bytes{0x81, 0x00, 0x0A, 0x00, 7}), UInt(0x9B, 5)}))}), 1000000,
       1015},
      // A scale near 2^32: 200 ms is 0.05 of a tick, so nothing.
      {"the largest scale", Cluster(100, {SimpleBlock(7)}), 0xFFFFFFFFu, 107},
      // 20 ms in ticks of 3 ms: 6.67, so 7.
      {"rounded to the nearest tick at another scale", Cluster(100, {Element(0xA3, Bytes{0x82, 0x00, 0x14, 0x80, 5})}),
       3000000, 127},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes info = Info({UInt(0x2AD7B1, c.scale), Float8(0x4489, 1.0)});
    Measured m = Measure(dir, Matroska(Cat({info, tracks, c.cluster}), true));
    EXPECT_EQ(m.last, c.last);
  }

  // Cut inside its frame: the block's start, not its end.
  const Bytes whole = Matroska(Cat({info1ms, tracks, Cluster(1000, {SimpleBlock(200), SimpleBlock(240, 40)})}), true);
  Measured cut = Measure(dir, Bytes(whole.begin(), whole.end() - 10));
  EXPECT_EQ(cut.last, 1240u);
  Measured full = Measure(dir, whole);
  EXPECT_EQ(full.last, 1280u);
}

// A block's head on `track` at `timecode`, then its frame bytes.
Bytes BlockOn(uint8_t track, int16_t timecode, uint8_t flags, const Bytes& frames) {
  Bytes b{static_cast<uint8_t>(0x80 | track), static_cast<uint8_t>(timecode >> 8), static_cast<uint8_t>(timecode),
          flags};
  b.insert(b.end(), frames.begin(), frames.end());
  return b;
}

// DiscardPadding as a signed payload of 4 bytes.
Bytes Padding(int32_t ns) {
  const auto u = static_cast<uint32_t>(ns);
  return Element(0x75A2, Bytes{static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                               static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)});
}

// Where whole frames stop playing, by what a decoder makes of them; the
// independent model follows the same rules.
TEST(Driver, EndsWhereDecodedFramesStop) {
  const Bytes pcm = Element(
      0xAE, Cat({UInt(0xD7, 1), Element(0x86, Bytes{'A', '_', 'P', 'C', 'M', '/', 'I', 'N', 'T', '/', 'L', 'I', 'T'}),
                 UInt(0x56AA, 6500000), Element(0xE1, Cat({Float8(0xB5, 48000.0), UInt(0x9F, 1), UInt(0x6264, 16)}))}));
  // AAC-LC, 48 kHz, stereo: 1024 samples a frame.
  const Bytes aac = Element(
      0xAE, Cat({UInt(0xD7, 2), Element(0x86, Bytes{'A', '_', 'A', 'A', 'C'}), Element(0x63A2, Bytes{0x11, 0x90}),
                 Element(0xE1, Cat({Float8(0xB5, 48000.0), UInt(0x9F, 2)}))}));
  const Bytes video = Element(0xAE, Cat({UInt(0xD7, 3), Element(0x86, Bytes{'V', '_', 'V', 'P', '8'})}));
  const Bytes video40 =
      Element(0xAE, Cat({UInt(0xD7, 4), Element(0x86, Bytes{'V', '_', 'M', 'S'}), UInt(0x23E383, 40000000)}));
  const Bytes tracks = Element(0x1654AE6B, Cat({pcm, aac, video, video40}));
  const Bytes pcm20ms(1920, 0);  // 960 samples of 16-bit mono: 20 ms
  const auto group = [&](int16_t tc, std::initializer_list<Bytes> more) {
    Bytes children = Element(0xA1, BlockOn(1, tc, 0, pcm20ms));
    for (const Bytes& m : more) children = Cat({children, m});
    return Element(0xA0, children);
  };
  // Four AAC frames in one Xiph lace: sizes 3, 3, 3, then the rest.
  const auto lace = [](int16_t tc) {
    return Element(0xA3, BlockOn(2, tc, 0x82, Bytes{3, 3, 3, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4}));
  };
  const auto frame = [](uint8_t track, int16_t tc) { return Element(0xA3, BlockOn(track, tc, 0x80, Bytes{9, 9})); };
  struct Case {
    const char* name;
    uint32_t scale;
    Bytes clusters;
    uint32_t last;
  };
  const Case cases[] = {
      // The codec's 20 ms less 5 ms of padding, less CodecDelay 6.5: 1000 + 8.5.
      {"padding taken off the codec's length", 1000000, Cluster(1000, {group(0, {Padding(5000000)})}), 1009},
      // mkvmerge writes the BlockDuration without the padding: 1000 + 7 - 6.5.
      {"a BlockDuration already leaves the padding out", 1000000,
       Cluster(1000, {group(0, {UInt(0x9B, 7), Padding(13500000)})}), 1001},
      // Negative: samples dropped at the start; the end stays 1000 + 20 - 6.5.
      {"a negative padding keeps the end", 1000000, Cluster(1000, {group(0, {Padding(-5000000)})}), 1014},
      // Ticks of 100 us: 10000 + 200 - 65.
      {"CodecDelay at a TimecodeScale of 100 us", 100000, Cluster(10000, {group(0, {})}), 10135},
      // 4 x 1024 samples at 48 kHz: 85.33 ms a block.
      {"each frame of an AAC lace gets the codec's length", 1000000,
       Cat({Cluster(1000, {lace(0)}), Cluster(1085, {lace(0)})}), 1170},
      // Steps of 40 ms and 118.96 s: the pause is no frame interval.
      {"a sparse track's pause is no frame interval", 1000000,
       Cat({Cluster(0, {frame(3, 1000), frame(3, 1040)}), Cluster(120000, {frame(3, 0)})}), 120040},
      // Stored I 0, P 120, B 40, B 80, P 240; the B-frames 160 and 200 were cut.
      {"a P-frame whose B-frames were cut away plays", 1000000,
       Cluster(1000, {frame(4, 0), frame(4, 120), frame(4, 40), frame(4, 80), frame(4, 240)}), 1280},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes info = Info({UInt(0x2AD7B1, c.scale), Float8(0x4489, 1.0)});
    const Bytes file = Matroska(Cat({info, tracks, c.clusters}), true);
    Measured m = Measure(dir, file);
    EXPECT_EQ(m.last, c.last);
    const ModelMeasurement model = ModelMeasure(file);
    EXPECT_EQ(model.lastTime, c.last);
  }
}

TEST(Driver, FullAccount) {
  TempDir dir;
  const Bytes c1 = Cluster(0, {SimpleBlock(5)});
  const Bytes file = Matroska(Cat({kInfo, c1, Cluster(1000, {SimpleBlock(-100), BlockGroup(40)})}), true);
  testing::internal::CaptureStdout();
  Measured m = Measure(dir, file);
  const std::string trace = testing::internal::GetCapturedStdout();
  const uint64_t segment = EbmlHeader().size();
  const uint64_t lastCluster = segment + 12 + kInfo.size() + c1.size();
  EXPECT_EQ(
      m.ui.Log(),
      (std::vector<std::string>{
          "--- TopElementID 検索 ---", Format("EBML 0 Segment %X", unsigned(segment)), "--- Segment 検索 ---",
          Format("Segment Infomation %X Last Cluster %X", unsigned(segment + 12), unsigned(lastCluster)),
          "最後のClusterを先頭からたどりました 読み込み回数: 0", "--- Durationの検索 ---",
          "gDurationPlayTime 5.000000 TimeCodeScale 1000000", "--- (Simple)Blockの検索開始 ---",
          "Cluster Timecode 1000\n", "A3 timecode -100\n", "A1 timecode 40\n", "--- 結果 ---", "A1's TimeCode 1040"}));
  EXPECT_EQ(trace.substr(0, 23), "Segment Size FFFFFFFF\nB");
}

TEST(Driver, EarlyEnds) {
  TempDir dir;
  // Not Matroska: only the first two lines, both positions 0.
  Measured a = Measure(dir, Bytes{'R', 'I', 'F', 'F', 1, 2, 3, 4});
  EXPECT_EQ(a.ui.Log(), (std::vector<std::string>{"--- TopElementID 検索 ---", "EBML 0 Segment 0"}));
  // The measurement says what it found; the command tells the user.
  EXPECT_TRUE(a.ui.Messages().empty());
  EXPECT_EQ(a.result.status, MeasureStatus::NotMatroska);

  // No Segment.
  Measured b = Measure(dir, Cat({EbmlHeader(), Bytes{0xEC, 0xC0}}));
  EXPECT_EQ(b.result.status, MeasureStatus::NoSegment);
  EXPECT_EQ(b.ui.Values(SurfaceEvent::Stage), std::vector<int>{0});

  // A file ending inside the Segment's size field counts as one without a Segment.
  const Bytes full = Matroska(kInfo);
  Measured c = Measure(dir, Bytes(full.begin(), full.begin() + static_cast<long>(EbmlHeader().size()) + 7));
  EXPECT_EQ(c.result.status, MeasureStatus::NoSegment);
}

// A Segment of unknown size in the 1-byte form (FF), as a Duration added in
// its size field's room leaves it, reaches to the end of the file: 127 bytes
// of data behind it do not make the file a finished one.
TEST(Driver, OneByteUnknownSegmentSizeIsNoFinishedFile) {
  TempDir dir;
  Bytes payload = Cat({kInfo, Cluster(1000, {SimpleBlock(7)})});
  payload.resize(127, 0xEC);  // the rest a Void's payload would fill: exactly 127 bytes
  payload[kInfo.size() + Cluster(1000, {SimpleBlock(7)}).size()] = 0xEC;
  payload[kInfo.size() + Cluster(1000, {SimpleBlock(7)}).size() + 1] =
      static_cast<uint8_t>(0x80 | (127 - kInfo.size() - Cluster(1000, {SimpleBlock(7)}).size() - 2));
  const Bytes file = Cat({EbmlHeader(), IdBytes(0x18538067), Bytes{0xFF}, payload});
  Measured m = Measure(dir, file);
  EXPECT_TRUE(m.ui.Messages().empty());
  EXPECT_EQ(m.last, 1007u);
  EXPECT_FALSE(m.result.finalised);
}

TEST(Driver, FinishedFileLargerThanTheHeadIsMeasured) {
  // A finalised file over 1 MiB: the Segment reaches exactly to the end, where
  // its last Cluster stands behind a large Void. It is measured like any other,
  // at one read per Segment child.
  TempDir dir;
  const std::string path = dir.Path("done.mkv");
  const Bytes ebml = EbmlHeader();
  const uint64_t dataSize = 3 * 1048576;
  const Bytes cluster = Cluster(1000, {SimpleBlock(7)});
  const uint64_t voidSize = dataSize - kInfo.size() - cluster.size() - 9;
  {
    SparseFile out(path);
    out.Put(0, Cat({ebml, IdBytes(0x18538067), SizeField(dataSize, 8), kInfo, Bytes{0xEC}, SizeField(voidSize, 8)}));
    out.Put(ebml.size() + 12 + dataSize - cluster.size(), cluster);
  }
  RecordingSurface ui;
  FileRec file;
  ASSERT_TRUE(OpenFileRec(&file, path, GENERIC_READ));
  Measurement m;
  const uint64_t bytesBefore = gFileIoCounters.readBytes;
  EXPECT_EQ(MeasuredTicks(ui, &file, &m), 1007u);
  // The head, and element headers past it: never the Void's 3 MiB.
  EXPECT_LT(gFileIoCounters.readBytes - bytesBefore, 1048576u + 4096u);
  EXPECT_TRUE(CloseFileRec(&file));
  EXPECT_TRUE(m.finalised);
  EXPECT_EQ(m.status, MeasureStatus::Measured);
  EXPECT_EQ(m.duration.value().seconds.value(), 5.0);
  EXPECT_EQ(ui.Values(SurfaceEvent::Stage), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(DurationContradicted(m));  // 5 s stored, 1.007 s measured
}

}  // namespace
