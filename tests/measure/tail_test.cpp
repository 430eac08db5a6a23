// The last Clusters found from the end of the file, against the walk from
// the first Cluster: the same Clusters, the same measurement and the same
// change on real files and on files made to fool the search; the end's
// answer where the middle of a file is damaged; a handful of reads however
// long the recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fileio/filerec.h"
#include "port/format.h"
#include "repair/file_source.h"
#include "tests/support/fixtures.h"
#include "tests/support/measure_file.h"
#include "tests/support/mkv_builder.h"
#include "tests/support/model_measure.h"
#include "tests/support/recording_surface.h"
#include "tests/support/sparse_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ways.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;

// A block on `track` at `timecode` with `frame` bytes of data.
Bytes Block(uint8_t track, int16_t timecode, size_t frame, uint8_t fill = 0x55) {
  Bytes data(4 + frame, fill);
  data[0] = static_cast<uint8_t>(0x80 | track);
  data[1] = static_cast<uint8_t>(static_cast<uint16_t>(timecode) >> 8);
  data[2] = static_cast<uint8_t>(timecode);
  data[3] = 0x80;
  return Element(0xA3, data);
}

Bytes TrackEntry(uint8_t number, const std::string& codec, uint64_t defaultDuration) {
  return Element(0xAE, Cat({UInt(0xD7, number), Element(0x86, Bytes(codec.begin(), codec.end())),
                            UInt(0x23E383, defaultDuration)}));
}

struct Layout {
  int clusters = 60;
  bool open = false;        // every Cluster of unknown size, as a live writer leaves them
  bool finished = false;    // the Segment sized to the end of the file, the Duration true
  bool prevSize = false;    // each Cluster says the length of the one before
  size_t frame = 2000;      // bytes of each video frame
  size_t lastFrame = 0;     // the last video frame's, where larger
  Bytes behind = {};        // an element behind the Clusters
  bool seekBehind = false;  // a SeekHead first, naming it
};

// A recording of one Cluster a second: 25 video frames (track 1, 40 ms) and
// 50 audio blocks (track 2, 20 ms) in each. It ends at `clusters` seconds.
struct Recording {
  Bytes bytes;
  std::vector<uint64_t> clusterAt;  // each Cluster's position
  uint64_t durationPos = 0;
  uint32_t EndTicks(int clusters) const { return static_cast<uint32_t>(clusters) * 1000; }
};

Bytes ClusterOf(const Layout& l, int index, uint64_t previousLength) {
  Bytes payload = UInt(0xE7, static_cast<uint64_t>(index) * 1000);
  if (l.prevSize && index > 0) payload = Cat({payload, UInt(0xAB, previousLength, 4)});
  for (int k = 0; k < 50; ++k) {
    const auto tc = static_cast<int16_t>(k * 20);
    if (k % 2 == 0) {
      const bool last = index == l.clusters - 1 && k == 48;
      payload = Cat({payload, Block(1, tc, last && l.lastFrame != 0 ? l.lastFrame : l.frame)});
    }
    payload = Cat({payload, Block(2, tc, 60, 0x33)});
  }
  if (l.open) return Cat({IdBytes(0x1F43B675), UnknownSize(8), payload});
  return Element(0x1F43B675, payload, 4);
}

Recording Make(const Layout& l) {
  Recording r;
  const Bytes tracks = Element(0x1654AE6B, Cat({TrackEntry(1, "V_TEST", 40000000), TrackEntry(2, "A_TEST", 20000000)}));
  const Bytes info = Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, l.finished ? l.clusters * 1000.0 : 0.0)});
  // The SeekHead's one entry is 8 bytes wide: its place is known once the Clusters are.
  const size_t seekLength = l.seekBehind ? Element(0x114D9B74, Seek(0x1941A469, 0, 8)).size() : 0;
  Bytes segment = Cat({Bytes(seekLength, 0), info, tracks});
  const uint64_t dataStart = EbmlHeader().size() + 12;
  r.durationPos = dataStart + seekLength + info.size() - 8;
  uint64_t previous = 0;
  for (int i = 0; i < l.clusters; ++i) {
    r.clusterAt.push_back(dataStart + segment.size());
    const Bytes c = ClusterOf(l, i, previous);
    previous = c.size();
    segment = Cat({segment, c});
  }
  if (l.seekBehind) {
    const Bytes seek = Element(0x114D9B74, Seek(0x1941A469, segment.size(), 8));
    std::copy(seek.begin(), seek.end(), segment.begin());
  }
  segment = Cat({segment, l.behind});
  r.bytes = Matroska(segment, !l.finished);
  return r;
}

// The same as the walk from the first Cluster, found from the end (or not).
void ExpectSameAsTheWalk(const Bytes& file, const SearchRules& rules, ClusterWay way, const std::string& what) {
  SCOPED_TRACE(what);
  const WayResult walk = MeasureWay(file.data(), file.size(), WalkOnly());
  const WayResult tail = MeasureWay(file.data(), file.size(), rules);
  EXPECT_EQ(WaysDiffer(walk, tail), "");
  EXPECT_EQ(tail.m.clusters.way, way);
  EXPECT_EQ(walk.m.status, MeasureStatus::Measured);
}

// Each rule the search from the end is run with: the first read as large as
// it is for a user, and small ones that make it read more and more.
std::vector<SearchRules> AllRules() {
  return {SearchRules{}, FromEndFirst(256), FromEndFirst(4096), FromEndFirst(kMiB)};
}

TEST(Tail, AnUndamagedRecordingIsFoundFromTheEndInAFewReads) {
  struct Case {
    const char* what;
    Layout layout;
  };
  const Case cases[] = {
      {"sized Clusters, Segment of unknown size", {}},
      {"Clusters left open", {.open = true}},
      {"finished", {.finished = true}},
      {"PrevSize in every Cluster", {.prevSize = true}},
  };
  for (const Case& c : cases) {
    const Recording r = Make(c.layout);
    ASSERT_GT(r.bytes.size(), kMiB * 3 / 2);
    for (const SearchRules& rules : AllRules()) ExpectSameAsTheWalk(r.bytes, rules, ClusterWay::FromEnd, c.what);
    const WayResult found = MeasureWay(r.bytes.data(), r.bytes.size(), SearchRules{});
    EXPECT_EQ(found.m.end->ticks, r.EndTicks(60)) << c.what;
    // Sized Clusters: two of the first one's length in one read, one more at
    // most. Left open: 64 KiB, twice that until the look-back's eight (53 KB each) are held.
    EXPECT_LE(found.m.clusters.reads, c.layout.open ? 4u : 2u) << c.what;
  }
}

// Bytes that look like a Cluster's ID inside a block's data.
TEST(Tail, ClusterBytesInsideABlockAreNoCluster) {
  Layout l;
  l.lastFrame = 40000;
  Recording r = Make(l);
  const uint64_t last = r.clusterAt.back();
  // The last video frame: the 49th block of the last Cluster, its data well past its header.
  const Bytes frame(40000, 0x55);
  const auto frameAt = static_cast<size_t>(
      std::search(r.bytes.begin() + static_cast<std::ptrdiff_t>(last), r.bytes.end(), frame.begin(), frame.end()) -
      r.bytes.begin());
  ASSERT_LT(frameAt, r.bytes.size());
  struct Case {
    const char* what;
    Bytes fake;
  };
  // A Timecode and a block of a known track: a Cluster whose children tile it.
  const Bytes fakeChildren = Cat({UInt(0xE7, 900000), Block(1, 0, 100)});
  const Bytes one = Element(0x1F43B675, fakeChildren);
  const Case cases[] = {
      {"an ID and a plausible size, children that do not tile",
       Cat({IdBytes(0x1F43B675), SizeField(3000), Bytes(8, 1)})},
      {"an ID and a size past the end of the file", Cat({IdBytes(0x1F43B675), SizeField(1 << 26, 4)})},
      {"three Clusters that prove themselves, end to end", Cat({one, one, one})},
      {"a Cluster of a track Tracks does not name", Element(0x1F43B675, Cat({UInt(0xE7, 900000), Block(5, 0, 100)}))},
  };
  for (const Case& c : cases) {
    Bytes file = r.bytes;
    std::copy(c.fake.begin(), c.fake.end(), file.begin() + static_cast<std::ptrdiff_t>(frameAt + 500));
    for (const SearchRules& rules : AllRules()) ExpectSameAsTheWalk(file, rules, ClusterWay::FromEnd, c.what);
  }
}

// Two Clusters made to prove themselves, end to end: a Timecode of 900 s (or
// none), and a block of each track (or of `track`).
Bytes FakePair(bool timecode, uint8_t track = 0) {
  const Bytes tc = timecode ? UInt(0xE7, 900000) : Bytes{};
  const Bytes one = Element(0x1F43B675, Cat({tc, Block(track ? track : 1, 0, 100), Block(track ? track : 2, 0, 60)}));
  return Cat({one, one});
}

// Clusters inside an element behind the last Cluster (Attachments holding a
// recording, say), ending with the file: followed back through what is read,
// they run up to the element that holds them (the search reads it where it
// begins within 64 KiB of the end); where the SeekHead names it, none is a
// candidate however far it reaches.
TEST(Tail, ClustersInsideAnElementBehindTheLastAreNone) {
  const Bytes pair = FakePair(true);
  const std::vector<SearchRules> holding = {SearchRules{}, FromEndFirst(64 << 10), FromEndFirst(kMiB)};
  Layout attached;
  attached.behind = Element(0x1941A469, Cat({Bytes(300, 0x44), pair}));
  for (const SearchRules& rules : holding)
    ExpectSameAsTheWalk(Make(attached).bytes, rules, ClusterWay::FromEnd, "Attachments");
  // An element of no Segment's kind: the walk from the start steps over it,
  // the search from the end proves nothing.
  Layout odd;
  odd.behind = Element(0x4111, Cat({Bytes(300, 0x44), pair}));
  for (const SearchRules& rules : holding)
    ExpectSameAsTheWalk(Make(odd).bytes, rules, ClusterWay::Walked, "an element of no Segment's kind");
  // Named, and larger than the search may read: what it holds is never a candidate.
  Layout named;
  named.behind = Element(0x1941A469, Cat({Bytes(2 * kMiB, 0x44), pair}));
  named.seekBehind = true;
  SearchRules small = FromEndFirst(64 << 10);
  small.tail.maxWindow = kMiB;
  ExpectSameAsTheWalk(Make(named).bytes, small, ClusterWay::Walked, "named by the SeekHead");
}

// Behind the last Cluster a byte no element begins with (the walk from the
// start stops there), then Clusters that end with the file: none proves
// itself, where it is followed by more bytes, has no Timecode before its
// blocks, or holds a block of a track Tracks does not name.
TEST(Tail, BehindDamageOnlyClustersThatProveThemselves) {
  struct Case {
    const char* what;
    Bytes behind;
  };
  const Case cases[] = {
      {"more bytes behind", Cat({FakePair(true), Element(0x4111, Bytes(50, 0x44))})},
      {"no Timecode", FakePair(false)},
      {"a track Tracks does not name", FakePair(true, 7)},
  };
  for (const Case& c : cases) {
    Layout l;
    l.behind = Cat({Bytes{0}, c.behind});
    for (const SearchRules& rules : AllRules()) ExpectSameAsTheWalk(Make(l).bytes, rules, ClusterWay::Walked, c.what);
  }
}

// Proven Clusters inside the last block of the Cluster before the last one,
// the last of them ending exactly where the last Cluster begins: each one
// lies inside a Cluster that validates, held by the search.
TEST(Tail, ChainedClustersInsideABlockGiveWayToTheClusterThatHoldsThem) {
  Layout l;
  l.frame = 600;
  Recording r = Make(l);
  const uint64_t before = r.clusterAt[r.clusterAt.size() - 2];
  const uint64_t last = r.clusterAt.back();
  // Its last block is audio (60 bytes); rebuild the Cluster with a large last block holding the fakes.
  const Bytes fake = Element(0x1F43B675, Cat({UInt(0xE7, 5000000), Block(1, 0, 40)}));
  const Bytes fakes = Cat({fake, fake, fake, fake});
  Bytes cluster(r.bytes.begin() + static_cast<std::ptrdiff_t>(before),
                r.bytes.begin() + static_cast<std::ptrdiff_t>(last));
  Bytes payload(cluster.begin() + 8, cluster.end());
  Bytes frame(20000, 0x55);
  frame.insert(frame.end(), fakes.begin(), fakes.end());
  const Bytes block = Element(0xA3, Cat({Bytes{0x81, 0x03, 0xD0, 0x80}, frame}));
  payload = Cat({payload, block});
  const Bytes rebuilt = Element(0x1F43B675, payload, 4);
  Bytes file(r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(before));
  file = Cat({file, rebuilt, Bytes(r.bytes.begin() + static_cast<std::ptrdiff_t>(last), r.bytes.end())});
  // The Cluster that holds them within the first read.
  for (const SearchRules& rules : {FromEndFirst(64 << 10), FromEndFirst(kMiB)})
    ExpectSameAsTheWalk(file, rules, ClusterWay::FromEnd, "fakes");
}

// The last Cluster holds a frame of 3 MiB: the first read holds none of its
// header, and the search reads more until it does.
TEST(Tail, ALastClusterLargerThanTheWindow) {
  Layout l;
  l.lastFrame = 3 * kMiB;
  const Recording r = Make(l);
  for (const SearchRules& rules : AllRules()) ExpectSameAsTheWalk(r.bytes, rules, ClusterWay::FromEnd, "large");
  const WayResult found = MeasureWay(r.bytes.data(), r.bytes.size(), SearchRules{});
  // Two of the first Cluster's length (106 KB), doubled until they hold the last Cluster's header.
  EXPECT_LE(found.m.clusters.reads, 6u);
}

// Bytes in memory read as a file is, each read and its bytes counted.
struct Counted : MemorySource {
  using MemorySource::MemorySource;
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override {
    const uint32_t got = MemorySource::Read(pos, out, count);
    ++reads;
    bytes += got;
    return got;
  }
  uint64_t reads = 0;
  uint64_t bytes = 0;
};

// A recording left open whose first Cluster holds a Void of 5 MiB (as the web
// package's benchmark grows one): the walk from the first Cluster steps over
// it from the head; what it has left to meet is read in one piece, and walked.
TEST(Tail, AWalkThatReachesTheFirstReadFromTheEndIsTaken) {
  Recording r = Make({.clusters = 8, .open = true, .frame = 100});
  const auto at = static_cast<std::ptrdiff_t>(r.clusterAt[1]);
  const Bytes file = Cat(
      {Bytes(r.bytes.begin(), r.bytes.begin() + at), Void(5 * kMiB, 4), Bytes(r.bytes.begin() + at, r.bytes.end())});
  ExpectSameAsTheWalk(file, SearchRules{}, ClusterWay::Walked, "held");
  // The head's first read (64 KiB: its first Cluster and the Void's header),
  // and what lies past the Void: one read more, some KiB.
  Counted counted(file.data(), file.size());
  const WayResult walked = MeasureWay(counted, file.size(), SearchRules{});
  EXPECT_EQ(walked.m.clusters.reads, 1u);
  EXPECT_LT(counted.bytes, 2 * (64 << 10));
  ExpectSameAsTheWalk(file, FromEndFirst(4096), ClusterWay::FromEnd, "from the end");
}

// Few Clusters of 2.4 MB past the head: walked, and their blocks read ahead
// in a few large reads, not one per block.
TEST(Tail, FewLargeClustersAreWalkedAndTheirBlocksReadAhead) {
  const Recording r = Make({.clusters = 6, .frame = 96000});
  ExpectSameAsTheWalk(r.bytes, SearchRules{}, ClusterWay::Walked, "few");
  Counted now(r.bytes.data(), r.bytes.size());
  Counted today(r.bytes.data(), r.bytes.size());
  EXPECT_EQ(LastTicks(MeasureWay(now, r.bytes.size(), SearchRules{}).m), r.EndTicks(6));
  EXPECT_EQ(LastTicks(MeasureWay(today, r.bytes.size(), WalkOnly()).m), r.EndTicks(6));
  // The head, a read per Cluster past it, a few for the last two Clusters'
  // blocks; one per block (75 a Cluster) as the walk alone reads them.
  EXPECT_LT(now.reads, 20u);
  EXPECT_GT(today.reads, 150u);
}

TEST(Tail, MegabytesOfZerosAtTheEnd) {
  const Recording r = Make({});
  Bytes file = r.bytes;
  file.resize(file.size() + 3 * kMiB, 0);
  for (const SearchRules& rules : AllRules()) ExpectSameAsTheWalk(file, rules, ClusterWay::FromEnd, "zeros");
  EXPECT_EQ(MeasureWay(file.data(), file.size(), SearchRules{}).m.end->ticks, r.EndTicks(60));
}

// A Void between two Clusters, and a PrevSize that names no Cluster.
TEST(Tail, AVoidBetweenClustersAndAWrongPrevSize) {
  Layout l;
  l.prevSize = true;
  const Recording r = Make(l);
  Bytes voided(r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(r.clusterAt[58]));
  voided =
      Cat({voided, Void(40), Bytes(r.bytes.begin() + static_cast<std::ptrdiff_t>(r.clusterAt[58]), r.bytes.end())});
  for (const SearchRules& rules : AllRules()) ExpectSameAsTheWalk(voided, rules, ClusterWay::FromEnd, "a Void");

  // The last Cluster's PrevSize (behind its Timecode, E7 82 xx xx) made to
  // name a Cluster that does not end where it begins: two back, and off by one.
  const uint64_t at = r.clusterAt.back() + 8 + 4;
  ASSERT_EQ(r.bytes[at], 0xAB);
  const auto naming = [&](const Bytes& file, uint64_t length) {
    Bytes wrong = file;
    const Bytes field = UInt(0xAB, length, 4);
    std::copy(field.begin(), field.end(), wrong.begin() + static_cast<std::ptrdiff_t>(at));
    return wrong;
  };
  const uint64_t twoBack = r.clusterAt.back() - r.clusterAt[r.clusterAt.size() - 3];
  for (const uint64_t length : {twoBack, twoBack / 2 + 1})
    for (const SearchRules& rules : AllRules())
      ExpectSameAsTheWalk(naming(r.bytes, length), rules, ClusterWay::FromEnd, "PrevSize");
  // Naming a Cluster (within the first read) before one whose header is
  // zeroed: the walk from there would stop at the damage; the end is still
  // the recording's.
  Bytes damaged = naming(r.bytes, r.clusterAt.back() - r.clusterAt[50]);
  std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(r.clusterAt[55]), 4, 0);
  for (const SearchRules& rules : AllRules()) {
    const WayResult found = MeasureWay(damaged.data(), damaged.size(), rules);
    EXPECT_EQ(LastTicks(found.m), r.EndTicks(60));
  }
}

// One Cluster header zeroed in the middle: the walk from the start stops
// there, the end's answer is the recording's end, and a finished file's right
// Duration is left alone.
TEST(Tail, ADamagedMiddleIsSteppedOver) {
  struct Case {
    const char* what;
    Layout layout;
  };
  const Case cases[] = {
      {"finished", {.finished = true}},
      {"live", {.open = true}},
      {"small finished", {.clusters = 12, .finished = true, .frame = 100}},
      {"small live", {.clusters = 12, .open = true, .frame = 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording r = Make(c.layout);
    const auto middle = static_cast<size_t>(c.layout.clusters / 2);
    std::fill_n(r.bytes.begin() + static_cast<std::ptrdiff_t>(r.clusterAt[middle]), 4, 0);
    const WayResult walk = MeasureWay(r.bytes.data(), r.bytes.size(), WalkOnly());
    const WayResult found = MeasureWay(r.bytes.data(), r.bytes.size(), SearchRules{});
    EXPECT_EQ(LastTicks(walk.m), r.EndTicks(static_cast<int>(middle)));
    EXPECT_EQ(LastTicks(found.m), r.EndTicks(c.layout.clusters));
    const bool small = r.bytes.size() < kMiB;
    EXPECT_EQ(found.m.clusters.way, small ? ClusterWay::PastDamage : ClusterWay::FromEnd);
    if (small) {
      EXPECT_EQ(found.m.clusters.brokenAt, r.clusterAt[middle]);
    }
    // The walk would write a shorter Duration over a finished file's; the end's answer leaves it.
    if (c.layout.finished) {
      EXPECT_EQ(walk.report.outcome, RunOutcome::Checked);
      EXPECT_EQ(found.report.outcome, RunOutcome::NoRepairNeeded);
    }
    // The model of the measurement knows the rule on its own.
    if (small) {
      EXPECT_EQ(ModelMeasure(r.bytes.data(), r.bytes.size(), true).lastTime, r.EndTicks(c.layout.clusters));
    }
  }
}

// A second recording appended to a first left open: the first Segment's
// Clusters are measured, as the walk from the start finds them.
TEST(Tail, ASecondRecordingAppendedIsNotMeasured) {
  Layout first;
  first.open = true;
  // Where the search holds the second one's EBML header: its first read
  // (64 KiB hold a recording of one Cluster; a MiB one of ten).
  const std::pair<int, SearchRules> cases[] = {{1, SearchRules{}}, {10, FromEndFirst(kMiB)}};
  for (const auto& [clusters, rules] : cases) {
    Layout second;
    second.clusters = clusters;
    const Bytes file = Cat({Make(first).bytes, Make(second).bytes});
    ExpectSameAsTheWalk(file, rules, ClusterWay::Walked, "appended");
    EXPECT_EQ(MeasureWay(file.data(), file.size(), rules).m.end->ticks, 60000u);
  }
}

// The log's line at the Segment step says which way, and the gauge moves to its end.
TEST(Tail, TheLogSaysWhichWayAndHowManyReads) {
  TempDir dir;
  struct Case {
    Layout layout;
    bool damaged;
    std::string line;
  };
  const Case cases[] = {
      // Two Clusters of the first one's length, then twice that.
      {{}, false, "最後のClusterを末尾から探しました 読み込み回数: 2"},
      // 72 KB: what the head's first read left.
      {{.clusters = 12, .frame = 100}, false, "最後のClusterを先頭からたどりました 読み込み回数: 1"},
      {{.clusters = 12, .frame = 100},
       true,
       "先頭からのたどりが壊れた所で止まったため最後のClusterを末尾から探しました 読み込み回数: 1"},
  };
  for (const Case& c : cases) {
    Recording r = Make(c.layout);
    if (c.damaged) std::fill_n(r.bytes.begin() + static_cast<std::ptrdiff_t>(r.clusterAt[6]), 4, 0);
    const std::string path = dir.Path("v.mkv");
    WriteFile(path, r.bytes);
    RecordingSurface ui;
    FileRec file;
    ASSERT_TRUE(OpenFileRec(&file, path, GENERIC_READ));
    SetTraceSink(DiscardTrace);
    MeasuredTicks(ui, &file);
    SetTraceSink(nullptr);
    EXPECT_TRUE(CloseFileRec(&file));
    const auto log = ui.Log();
    const auto at =
        std::find_if(log.begin(), log.end(), [](const std::string& s) { return s.starts_with("Segment Info"); });
    ASSERT_NE(at, log.end());
    EXPECT_EQ(*(at + 1), c.line);
    std::vector<int> gauge;
    for (const SurfaceEvent& e : ui.events) {
      if (e.kind == SurfaceEvent::Stage && e.value == 1) break;
      if (e.kind == SurfaceEvent::Progress) gauge.push_back(e.value);
    }
    ASSERT_FALSE(gauge.empty());
    EXPECT_EQ(gauge.back(), 100);
  }
}

// A recording of 4.5 and one of 45 GB, their frames holes: the same Clusters
// and end as the walk through all of them, in a few reads.
TEST(Tail, SparseRecordingsOfGigabytes) {
  TempDir dir;
  for (const uint64_t bytes : {uint64_t{4500000000}, uint64_t{45000000000}}) {
    SCOPED_TRACE(bytes);
    const std::string path = dir.Path("big.mkv");
    uint64_t pos = 0;
    const uint64_t frame = 1100000;  // one video frame a Cluster: about 1.1 MB a second
    {
      SparseFile out(path);
      const Bytes tracks = Element(0x1654AE6B, TrackEntry(1, "V_TEST", 1000000000));
      pos = out.Put(0, Cat({EbmlHeader(), IdBytes(0x18538067), UnknownSize(8),
                            Info({UInt(0x2AD7B1, 1000000), Float8(0x4489, 0.0)}), tracks}));
      for (uint64_t t = 0; pos < bytes; ++t) {
        const Bytes tc = UInt(0xE7, t * 1000);
        const Bytes head = Cat({IdBytes(0xA3), SizeField(frame + 4, 4), Bytes{0x81, 0, 0, 0x80}});
        pos = out.Put(pos, Cat({IdBytes(0x1F43B675), SizeField(tc.size() + head.size() + frame, 4), tc, head}));
        pos += frame;
      }
      ASSERT_TRUE(out.ok());
    }
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(pos)), 0);
    FileRec file;
    ASSERT_TRUE(OpenFileRec(&file, path, GENERIC_READ));
    FileSource source(&file);
    const WayResult walk = MeasureWay(source, file.size, WalkOnly());
    const WayResult tail = MeasureWay(source, file.size, SearchRules{});
    EXPECT_TRUE(CloseFileRec(&file));
    EXPECT_EQ(WaysDiffer(walk, tail), "");
    EXPECT_EQ(tail.m.clusters.way, ClusterWay::FromEnd);
    // Two Clusters of the first one's length in one read, and one more at most.
    EXPECT_LE(tail.m.clusters.reads, 3u);
    EXPECT_GT(walk.m.clusters.reads, bytes / frame - 10);
    ::unlink(path.c_str());
  }
}

// Real recordings with a Cluster header zeroed in the middle: the walk stops
// there, the end's answer is where ffprobe's packets end (damaged.tsv, made
// by make_damaged_fixtures.sh from inspect_mkv.py and ffprobe).
TEST(Tail, DamagedRealRecordings) {
  std::ifstream table(std::string(VANTROLISCA_FIXTURES) + "/damaged.tsv");
  std::string line;
  ASSERT_TRUE(std::getline(table, line));
  int rows = 0;
  while (std::getline(table, line)) {
    const std::vector<std::string> c = fixture_table::SplitTabs(line);
    ASSERT_EQ(c.size(), 6u) << line;
    SCOPED_TRACE(c[0]);
    ++rows;
    const auto file = ReadWholeFile(std::string(VANTROLISCA_FIXTURES) + "/damaged/" + c[0]);
    const WayResult walk = MeasureWay(file.data(), file.size(), WalkOnly());
    const WayResult found = MeasureWay(file.data(), file.size(), SearchRules{});
    EXPECT_EQ(LastTicks(walk.m), std::stoul(c[3]));
    EXPECT_EQ(LastTicks(found.m), std::stoul(c[4]));
    EXPECT_EQ(found.m.clusters.way, ClusterWay::PastDamage);
    EXPECT_EQ(found.m.clusters.brokenAt, std::stoull(c[2]));
    EXPECT_EQ(ModelMeasure(file.data(), file.size(), true).lastTime, std::stoul(c[4]));
    // A finished file's Duration, right, stays; the walk would have rewritten it.
    if (c[1] == "1") {
      EXPECT_EQ(walk.report.outcome, RunOutcome::Checked);
      EXPECT_EQ(found.report.outcome, RunOutcome::NoRepairNeeded);
    }
  }
  EXPECT_EQ(rows, 2);
}

// Every recording among the fixtures, in every folder but the damaged one.
std::vector<std::string> AllFixtureFiles() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(VANTROLISCA_FIXTURES)) {
    const std::string ext = e.path().extension().string();
    const std::string name = std::filesystem::relative(e.path(), VANTROLISCA_FIXTURES).string();
    if (e.is_regular_file() && (ext == ".mkv" || ext == ".webm") && !name.starts_with("damaged/")) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class TailOnFixture : public ::testing::TestWithParam<std::string> {};

// Each fixture whole under every rule; the truncation sweep compares every
// cut of the fixtures it sweeps, and this one those of the other folders.
TEST_P(TailOnFixture, GivesTheWalksAnswer) {
  const std::string name = GetParam();
  const auto file = ReadWholeFile(std::string(VANTROLISCA_FIXTURES) + "/" + name);
  ASSERT_FALSE(file.empty());
  for (const SearchRules& rules : AllRules()) {
    const WayResult walk = MeasureWay(file.data(), file.size(), WalkOnly());
    const WayResult tail = MeasureWay(file.data(), file.size(), rules);
    EXPECT_EQ(WaysDiffer(walk, tail), "");
    if (rules.way == SearchRules::Way::FromEnd) {
      EXPECT_EQ(tail.m.clusters.way, ClusterWay::FromEnd);
    }
  }
  if (name.find('/') == std::string::npos || name.starts_with("codec/")) return;
  uint64_t failures = 0;
  for (uint64_t n = file.size(); n > 0; --n) {
    const std::string why =
        WaysDiffer(MeasureWay(file.data(), n, WalkOnly()), MeasureWay(file.data(), n, FromEndFirst(512)));
    if (!why.empty() && failures++ < 5) ADD_FAILURE() << "cut at " << n << ": " << why;
  }
  EXPECT_EQ(failures, 0u);
}

// By hand, over the recording matrix (tests/matrix/README.md), whole and cut:
//   VANTROLISCA_MATRIX=out/matrix/cases build/tests/core_tests --gtest_filter=Tail.Matrix
// Each recording under every rule; those the search from the end gave way on are named, with why.
TEST(Tail, Matrix) {
  const char* folder = std::getenv("VANTROLISCA_MATRIX");
  if (folder == nullptr) GTEST_SKIP() << "VANTROLISCA_MATRIX names no folder of recordings";
  uint64_t files = 0, walked = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".mkv" && ext != ".webm")) continue;
    ++files;
    const auto file = ReadWholeFile(e.path().string());
    const WayResult walk = MeasureWay(file.data(), file.size(), WalkOnly());
    for (const SearchRules& rules : AllRules()) {
      const WayResult tail = MeasureWay(file.data(), file.size(), rules);
      EXPECT_EQ(WaysDiffer(walk, tail), "") << e.path();
    }
    const WayResult forced = MeasureWay(file.data(), file.size(), FromEndFirst(512));
    if (forced.m.clusters.way == ClusterWay::FromEnd || !forced.m.head.firstCluster) continue;
    ++walked;
    const HeadModel& h = forced.m.head;
    const bool tracks =
        h.tracksElement && !h.tracks.empty() && h.tracksElement->End() <= std::min<uint64_t>(file.size(), kMiB);
    std::cerr << "[ matrix ] walked: " << e.path().string() << ": "
              << (tracks ? "no Cluster proved itself, or the look-back ran out of those proved"
                         : "no Tracks in the head")
              << "\n";
  }
  std::cerr << "[ matrix ] " << files << " recordings, " << walked << " walked from the start\n";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TailOnFixture, ::testing::ValuesIn(AllFixtureFiles()),
                         [](const auto& p) { return FixtureTestName(p.param); });

}  // namespace
