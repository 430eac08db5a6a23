#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "ebml/walk.h"
#include "port/format.h"
#include "measure/blocks.h"
#include "measure/measure.h"
#include "measure/reckon.h"

namespace {

// Tracks is small; a larger one is not read.
constexpr uint64_t kMaxTracksSize = 16u << 20;
constexpr uint64_t kMaxCodecPrivate = 1u << 20;
// The Cluster before the last one with a whole block holds the end of a track
// whose frames are long or sparse; a larger one than this is not read.
constexpr uint64_t kMaxPreviousCluster = 64u << 20;
// How far back a subtitle cue is looked for, in bytes of Clusters read.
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

// Walks a BlockGroup's children for its Block and BlockDuration: the Block is
// not always the first child (GStreamer puts BlockDuration first).
void ScanBlockGroup(ElementBytes& bytes, const EbmlElement& group, uint64_t fileSize, TrackTable& tracks,
                    ClusterBlocks& out) {
  BlockRec block;
  bool haveBlock = false;
  GroupBytes source(bytes, fileSize);
  // A child that claims more than its parent holds is no part of it.
  ChildWalk walk(source, group.DataPos(), group.End());
  EbmlElement e;
  while (walk.Next(e)) {
    if (e.id == ebml_id::kBlock && !haveBlock) {
      haveBlock = ReadBlock(bytes, e.DataPos(), e.size, fileSize, tracks, block);
    } else if (e.id == ebml_id::kBlockDuration && e.size <= 8) {
      uint8_t value[8] = {};
      const auto width = static_cast<uint32_t>(e.size);
      if (e.DataPos() + width <= fileSize && bytes.Get(e.DataPos(), width, value)) {
        block.duration = std::min(LoadBE(value, width), kMaxTicks);
        block.hasDuration = true;
      }
    } else if (e.id == ebml_id::kDiscardPadding && e.size <= 8 && e.size != 0) {
      uint8_t value[8] = {};
      const auto width = static_cast<uint32_t>(e.size);
      if (e.DataPos() + width <= fileSize && bytes.Get(e.DataPos(), width, value)) {
        // Signed; a negative padding discards nothing at the end.
        const uint64_t raw = LoadBE(value, width);
        const bool negative = (value[0] & 0x80) != 0;
        if (!negative) block.discardNs = std::min(raw, kMaxTicks);
      }
    }
  }
  if (!haveBlock) return;
  out.lastGroup = block.timecode;
  out.blocks.push_back(std::move(block));
}

// Walks the children from `from` up to `end` into `out.back()`; with
// `enterClusters`, every Cluster met begins an entry of its own (the oldest
// beyond kRecentClusters go). False when the window asked to close.
bool WalkBlocks(ProgressPort& ui, FileRec* file, uint64_t from, uint64_t end, bool enterClusters,
                TrackTable& tracks, std::deque<ClusterBlocks>& out) {
  ElementBytes bytes(file);
  // Only a header that lies wholly inside the bytes read is decoded; a zero
  // byte (no length marker) ends the walk as its huge size would.
  ChildWalk walk(bytes, from, end, WalkRules{.keepOverflow = true, .stepLongIds = true, .stepUnknownSize = true});
  EbmlElement e;
  while (walk.Next(e)) {
    ClusterBlocks& c = out.back();
    if (e.id == ebml_id::kSimpleBlock) {
      BlockRec block;
      block.simple = true;
      if (ReadBlock(bytes, e.DataPos(), e.size, file->size, tracks, block)) {
        c.lastSimple = block.timecode;
        c.blocks.push_back(std::move(block));
      }
    } else if (e.id == ebml_id::kBlockGroup) {
      ScanBlockGroup(bytes, e, file->size, tracks, c);
    } else if (e.id == ebml_id::kTimecode) {
      // An unread value is never decoded: cut by the end of the file, it is no
      // value at all. A wide size field, a payload over 8 bytes or a value over
      // 32 bits is no time either: nothing measured then. 2^32-1 is a time.
      uint8_t payload[8] = {};
      const bool plain = e.sizeLength == 1 && e.size <= 8;
      const bool read = plain && bytes.Get(e.DataPos(), static_cast<uint32_t>(e.size), payload);
      const uint64_t value = read ? LoadBE(payload, static_cast<uint32_t>(e.size)) : UINT64_MAX;
      c.timecodeFits = value <= UINT32_MAX;
      c.timecode = static_cast<int64_t>(c.timecodeFits ? value : UINT32_MAX);
    } else if (e.id == ebml_id::kCluster && enterClusters) {
      // Live writers leave every Cluster open: its blocks follow, so walk into it.
      walk.Enter();
      out.emplace_back();
      from = walk.Position();
      if (out.size() > kRecentClusters) out.pop_front();
    } else {
      c.bytes = walk.Position() - from;
    }
    ui.ProcessMessages();
    if (ui.CloseRequested()) return false;
    ui.ShowProgress(ProgressPercent(file));
  }
  return true;
}

double FloatValue(const EbmlElement& c, const uint8_t* value) {
  if (c.size == 4) return ReadBEFloat32(value);
  if (c.size == 8) return ReadBEFloat64(value);
  return 0;
}

}  // namespace

const TrackInfo* TrackTable::Find(uint64_t trackNumber) {
  if (!loaded_) Load();
  for (const TrackInfo& e : entries_) {
    if (e.number == trackNumber) return &e;
  }
  return nullptr;
}

bool TrackTable::AnySubtitle() {
  if (!loaded_) Load();
  return std::any_of(entries_.begin(), entries_.end(), [](const TrackInfo& t) { return t.subtitle; });
}

void TrackTable::Load() {
  loaded_ = true;
  if (!tracks_.Found() || tracks_.size > kMaxTracksSize) return;
  std::vector<uint8_t> data(static_cast<size_t>(tracks_.size));
  const uint32_t got = ReadFileRecAt(file_, tracks_.DataPos(), data.data(), static_cast<uint32_t>(data.size()));
  // Only what was read is walked; a child that runs past its parent, or past
  // what was read, ends the walk that met it.
  MemorySource bytes(data.data(), got);
  const WalkRules rules{.stepUnknownSize = true};
  ChildWalk entries(bytes, 0, got, rules);
  EbmlElement entry;
  while (entries.Next(entry)) {
    if (entry.id != ebml_id::kTrackEntry) continue;
    TrackInfo t;
    bool numbered = false;  // an entry without a TrackNumber names no track
    ChildWalk children(bytes, entry.DataPos(), entry.End(), rules);
    EbmlElement c;
    while (children.Next(c)) {
      const uint8_t* value = data.data() + c.DataPos();
      const auto width = static_cast<uint32_t>(std::min<uint64_t>(c.size, 8));
      if (c.id == ebml_id::kCodecId && c.size <= 256) {
        t.facts.codecId.assign(reinterpret_cast<const char*>(value), static_cast<size_t>(c.size));
      } else if (c.id == ebml_id::kCodecPrivate && c.size <= kMaxCodecPrivate) {
        t.facts.codecPrivate.assign(value, value + c.size);
      } else if (c.id == ebml_id::kAudio) {
        ChildWalk audio(bytes, c.DataPos(), c.End(), rules);
        EbmlElement a;
        while (audio.Next(a)) {
          const uint8_t* v = data.data() + a.DataPos();
          if (a.id == ebml_id::kSamplingFrequency) t.facts.samplingFrequency = FloatValue(a, v);
          if (a.id == ebml_id::kOutputSamplingFrequency) t.facts.outputSamplingFrequency = FloatValue(a, v);
          if (a.size > 8) continue;
          const auto w = static_cast<uint32_t>(a.size);
          if (a.id == ebml_id::kChannels) t.facts.channels = LoadBE(v, w);
          if (a.id == ebml_id::kBitDepth) t.facts.bitDepth = LoadBE(v, w);
        }
      } else if (c.size <= 8) {
        if (c.id == ebml_id::kTrackNumber) {
          t.number = LoadBE(value, width);
          numbered = true;
        }
        if (c.id == ebml_id::kDefaultDuration) t.defaultDuration = LoadBE(value, width);
        if (c.id == ebml_id::kCodecDelay) t.codecDelay = LoadBE(value, width);
      }
    }
    if (!numbered) continue;
    const std::string id = t.facts.codecId.substr(0, t.facts.codecId.find('\0'));
    t.subtitle = id.starts_with("S_");
    const codec::TrackCodec probe(t.facts);
    t.codecKind = probe.codec();
    t.codecUsable = probe.Usable();
    entries_.push_back(std::move(t));
  }
}

void ScanLastClusters(ProgressPort& ui, FileRec* file, const std::vector<EbmlElement>& clusters,
                      uint32_t timeCodeScale, TrackTable& tracks, LastClusterReport& report) {
  std::deque<ClusterBlocks> read;  // oldest first
  size_t next = clusters.size();   // clusters[next..] are read
  // The Cluster a live writer left open holds the rest of the file, and every
  // Cluster after it.
  if (next > 0 && clusters.back().unknownSize) {
    --next;
    read.emplace_back();
    if (!WalkBlocks(ui, file, clusters.back().DataPos(), file->size, true, tracks, read)) {
      report.cancelled = true;
      return;
    }
  }
  const bool cues = tracks.AnySubtitle();
  uint64_t bytes = 0;
  for (const ClusterBlocks& c : read) bytes += c.bytes;
  while (next > 0 && read.size() < kRecentClusters) {
    // Back from the last Cluster that holds a whole block: one more Cluster
    // for the tracks whose last frame ended there; more for subtitle cues.
    const size_t withBlock = LastWithBlock(read);
    const bool found = withBlock != read.size();
    if (found && withBlock >= 1 && (!cues || bytes > kMaxCueReach)) break;
    const EbmlElement& c = clusters[--next];
    if (found && c.size > kMaxPreviousCluster) {
      report.earlierUnread = true;
      break;
    }
    std::deque<ClusterBlocks> one(1);
    // A header with no size field holds nothing to walk.
    if (c.idLength != 0 && c.sizeLength != 0 && !c.unknownSize &&
        !WalkBlocks(ui, file, c.DataPos(), c.End(), false, tracks, one)) {
      report.cancelled = true;
      return;
    }
    bytes += one.front().bytes;
    read.push_front(std::move(one.front()));
  }
  report.clustersRead = static_cast<uint32_t>(read.size());
  Reckon(read, timeCodeScale, tracks, report);
}
