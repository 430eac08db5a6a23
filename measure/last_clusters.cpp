#include <algorithm>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "measure/last_clusters.h"

#include "ebml/value.h"
#include "ebml/walk.h"
#include "matroska/elements.h"
#include "measure/blocks.h"
#include "measure/reckon.h"

namespace {

// The Cluster before the last one with a whole block holds the end of a track
// whose frames are long or sparse; a larger one than this is not read.
constexpr uint64_t kMaxPreviousCluster = 64u << 20;
// How far back a subtitle cue, or the last block of a track the last Clusters
// lack, is looked for, in bytes of Clusters read.
constexpr uint64_t kMaxCueReach = 16u << 20;
// Longer than any recording: keeps a hostile BlockDuration from overflowing a sum.
constexpr uint64_t kMaxTicks = uint64_t{1} << 40;

// A BlockGroup's children, from the bytes its element already holds: a header
// is decoded from what lies inside the file, all of it or none.
class GroupBytes : public ByteSource {
 public:
  GroupBytes(ElementBytes& bytes, uint64_t fileSize) : bytes_(bytes), fileSize_(fileSize) {}
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override {
    if (pos >= fileSize_) return 0;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, fileSize_ - pos));
    return bytes_.Get(pos, n, out) ? n : 0;
  }

 private:
  ElementBytes& bytes_;
  uint64_t fileSize_;
};

// A number element's payload (at most 8 bytes) as far as it lies in the file
// and was read; the value reader tells a cut one.
std::span<const uint8_t> NumberPayload(ElementBytes& bytes, const EbmlElement& e, uint64_t fileSize,
                                       uint8_t (&out)[8]) {
  const uint64_t width = std::min<uint64_t>(e.size, sizeof out);
  if (e.DataPos() > fileSize || width > fileSize - e.DataPos() || !bytes.Get(e.DataPos(), width, out)) return {};
  return {out, static_cast<size_t>(width)};
}

// A BlockGroup's Block and the lengths beside it: the Block is not always
// the first child (GStreamer puts BlockDuration first).
struct GroupParse {
  ElementBytes& bytes;
  uint64_t fileSize;
  const TrackTable& tracks;
  BlockRec block;
  bool haveBlock = false;
};

constexpr Row<GroupParse> kBlockGroupRows[] = {
    {mkv_id::kBlock,
     [](GroupParse& g, ByteSource&, const EbmlElement& e) {
       if (!g.haveBlock) g.haveBlock = ReadBlock(g.bytes, e.DataPos(), e.size, g.fileSize, g.tracks, g.block);
     }},
    {mkv_id::kBlockDuration,
     [](GroupParse& g, ByteSource&, const EbmlElement& e) {
       uint8_t value[8] = {};
       if (const Value<uint64_t> v = UnsignedValue(e, NumberPayload(g.bytes, e, g.fileSize, value))) {
         g.block.duration = std::min(*v, kMaxTicks);
         g.block.hasDuration = true;
       }
     }},
    {mkv_id::kDiscardPadding,
     [](GroupParse& g, ByteSource&, const EbmlElement& e) {
       uint8_t value[8] = {};
       // A negative padding discards nothing at the end.
       if (const Value<int64_t> v = SignedValue(e, NumberPayload(g.bytes, e, g.fileSize, value)); v && *v > 0) {
         g.block.discardNs = std::min(static_cast<uint64_t>(*v), kMaxTicks);
       }
     }},
};

void ScanBlockGroup(ElementBytes& bytes, const EbmlElement& group, uint64_t fileSize, const TrackTable& tracks,
                    ClusterBlocks& out) {
  GroupBytes source(bytes, fileSize);
  GroupParse g{bytes, fileSize, tracks, {}, false};
  // A child that claims more than its parent holds is no part of it.
  ParseChildren<GroupParse>(source, group, RulesFor(ParseMode::Measure, Master::BlockGroup), kBlockGroupRows, g);
  if (!g.haveBlock) return;
  out.lastGroup = g.block.timecode;
  out.blocks.push_back(std::move(g.block));
}

// Walks the children from `from` up to `end` into `out.back()`; with
// `enterClusters`, every Cluster met begins an entry of its own (the oldest
// beyond kRecentClusters go), and a byte no element begins with, met before
// `end`, is told in `brokenAt`. False when the observer stopped it.
bool WalkBlocks(const Reading& in, uint64_t from, uint64_t end, bool enterClusters, std::deque<ClusterBlocks>& out,
                std::optional<uint64_t>* brokenAt = nullptr) {
  ElementBytes bytes(in.source);
  const uint64_t fileSize = in.size;
  const TrackTable& tracks = in.tracks;
  // Only a header that lies wholly inside the bytes read is decoded; a zero
  // byte (no length marker) ends the walk as its huge size would.
  ChildWalk walk(bytes, from, end, RulesFor(ParseMode::Measure, Master::Cluster));
  EbmlElement e;
  while (walk.Next(e)) {
    ClusterBlocks& c = out.back();
    if (e.id == mkv_id::kSimpleBlock) {
      BlockRec block;
      block.simple = true;
      if (ReadBlock(bytes, e.DataPos(), e.size, fileSize, tracks, block)) {
        c.lastSimple = block.timecode;
        c.blocks.push_back(std::move(block));
      }
    } else if (e.id == mkv_id::kBlockGroup) {
      ScanBlockGroup(bytes, e, fileSize, tracks, c);
    } else if (e.id == mkv_id::kTimecode) {
      // An unread value is never decoded: cut by the end of the file, it is no
      // value at all. A payload over 8 bytes or a value over 32 bits is no
      // time either: nothing measured then. 2^32-1 is a time.
      uint8_t payload[8] = {};
      const Value<uint64_t> value = UnsignedValue(e, NumberPayload(bytes, e, fileSize, payload));
      c.timecodeFits = value && *value <= UINT32_MAX;
      c.timecode = static_cast<int64_t>(c.timecodeFits ? *value : UINT32_MAX);
    } else if (e.id == mkv_id::kCluster && enterClusters) {
      // Live writers leave every Cluster open: its blocks follow, so walk into it.
      walk.Enter();
      out.emplace_back();
      from = walk.Position();
      if (out.size() > kRecentClusters) out.pop_front();
    } else {
      // Only what lies inside the Cluster and the file was read: a child
      // claiming more adds no more.
      c.bytes = std::min({walk.Position(), end, fileSize}) - from;
    }
    const auto percent = fileSize == 0 ? 0 : static_cast<int>(bytes.Reached() * 100 / fileSize);
    if (!in.observer.Walking(percent)) return false;
  }
  if (brokenAt && walk.Reason() == WalkEnd::ZeroSizeByte && walk.Position() < std::min(end, fileSize))
    *brokenAt = walk.Position();
  return true;
}

// A track with no block in the Clusters read may have its last frame further
// back and still playing past them (a TTA frame lasts a second). Subtitles
// have a reach of their own.
bool EveryTrackMet(const std::deque<ClusterBlocks>& read, const TrackTable& tracks) {
  return std::all_of(tracks.Entries().begin(), tracks.Entries().end(), [&](const TrackInfo& t) {
    return t.subtitle || std::any_of(read.begin(), read.end(), [&](const ClusterBlocks& c) {
             return std::any_of(c.blocks.begin(), c.blocks.end(),
                                [&](const BlockRec& b) { return b.track == t.number; });
           });
  });
}

// The blocks of one Cluster of known size; none when the observer stopped the walk.
std::optional<ClusterBlocks> ReadCluster(const Reading& in, const EbmlElement& c, bool segmentFirst) {
  std::deque<ClusterBlocks> one(1);
  // A header with no size field holds nothing to walk.
  if (c.idLength != 0 && c.sizeLength != 0 && !c.unknownSize) {
    if (!WalkBlocks(in, c.DataPos(), c.End(), false, one)) return std::nullopt;
  }
  one.front().segmentFirst = segmentFirst;
  return std::move(one.front());
}

// Out of Clusters, short of the Segment's first, while more were wanted: the
// look-back was not done, or (a Cluster left open given alone) the last
// kRecentClusters of those a walk enters were not all met.
bool RanOut(const ClusterList& list, size_t read, bool lookedBack) {
  const std::vector<EbmlElement>& clusters = list.recent;
  if (clusters.empty() || read >= kRecentClusters || (list.first && clusters.front().pos == list.first->pos))
    return false;
  return !lookedBack || (clusters.size() == 1 && clusters.back().unknownSize);
}

}  // namespace

ScanResult ScanLastClusters(const Reading& in, const ClusterList& list, uint32_t timeCodeScale,
                            LastClusterReport& report) {
  const std::vector<EbmlElement>& clusters = list.recent;
  const auto segmentFirst = [&](const EbmlElement& c) { return list.first && c.pos == list.first->pos; };
  const TrackTable& tracks = in.tracks;
  ScanResult result;
  std::deque<ClusterBlocks> read;  // oldest first
  size_t next = clusters.size();   // clusters[next..] are read
  // The Cluster a live writer left open holds the rest of the file, and every
  // Cluster after it.
  if (next > 0 && clusters.back().unknownSize) {
    --next;
    read.emplace_back().segmentFirst = segmentFirst(clusters.back());
    if (!WalkBlocks(in, clusters.back().DataPos(), in.size, true, read, &result.brokenAt))
      return {ScanEnd::Stopped, std::nullopt};
  }
  const bool cues = tracks.AnySubtitle();
  uint64_t bytes = 0;
  for (const ClusterBlocks& c : read) bytes += c.bytes;
  size_t withBlock = LastWithBlock(read);
  bool lookedBack = false;  // the look-back ended before the Clusters given did
  while (read.size() < kRecentClusters) {
    // Back from the last Cluster that holds a whole block: one more Cluster
    // for the tracks whose last frame ended there; more for subtitle cues and
    // for a track none of them holds.
    const bool found = withBlock != read.size();
    const bool further = bytes <= kMaxCueReach && (cues || !EveryTrackMet(read, tracks));
    lookedBack = found && withBlock >= 1 && !further;
    if (lookedBack || next == 0) break;
    const EbmlElement& c = clusters[--next];
    if (found && c.size > kMaxPreviousCluster) {
      report.earlierUnread = true;
      lookedBack = true;
      break;
    }
    std::optional<ClusterBlocks> one = ReadCluster(in, c, segmentFirst(c));
    if (!one) return {ScanEnd::Stopped, std::nullopt};
    bytes += one->bytes;
    read.push_front(std::move(*one));
    withBlock = LastWithBlock(read);
  }
  if (RanOut(list, read.size(), lookedBack)) result.end = ScanEnd::RanOut;
  report.clustersRead = static_cast<uint32_t>(read.size());
  Reckon(read, withBlock, timeCodeScale, tracks, report);
  return result;
}
