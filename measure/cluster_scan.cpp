#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ebml/value.h"
#include "ebml/walk.h"
#include "port/format.h"
#include "measure/measure.h"

namespace {

// One read per element: its header, and the start of a block's frame behind it.
constexpr uint32_t kWindow = 64;
// Lacing bits of a block's flags byte; with either set, the next byte counts the frames less one.
constexpr uint8_t kLacingBits = 0x06;
// A block's longest head: an 8-byte track number, 2 timecode bytes, flags, lace count.
constexpr uint32_t kMaxBlockHead = 8 + 2 + 1 + 1;
// A laced block is read whole when its frames' lengths must come from their bytes.
constexpr uint64_t kMaxLacedBlock = 1u << 20;
// The Cluster before the last one with a whole block holds the end of a track
// whose frames are long or sparse; a larger one than this is not read.
constexpr uint64_t kMaxPreviousCluster = 64u << 20;
// How far back a subtitle cue is looked for, in bytes of Clusters read.
constexpr uint64_t kMaxCueReach = 16u << 20;
// Longer than any recording: keeps a hostile BlockDuration from overflowing a sum.
constexpr uint64_t kMaxTicks = uint64_t{1} << 40;
// A track's frame interval comes from its latest steps between presentation times.
constexpr size_t kIntervalSteps = 10;
// A step this many frame intervals long is a hole: frames the cut removed.
constexpr double kHole = 1.5;

// The first bytes of the element the walk is at, read with its header; bytes
// further on are read apart.
class ElementBytes : public ByteSource {
 public:
  explicit ElementBytes(FileRec* file) : file_(file) {}
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override {
    pos_ = pos;
    got_ = ReadFileRecAt(file_, pos, bytes_, kWindow);
    const uint32_t n = std::min(count, got_);
    std::memcpy(out, bytes_, n);
    return n;
  }
  bool Failed() const override { return file_->readFailed; }

  // Copies `count` bytes at file position `at` (inside or behind this element);
  // false when they are not all in the file.
  bool Get(uint64_t at, uint64_t count, uint8_t* out) {
    const uint64_t offset = at - pos_;
    if (offset + count <= kWindow) {
      if (offset + count > got_) return false;
      std::memcpy(out, bytes_ + offset, count);
      return true;
    }
    return count <= UINT32_MAX && ReadFileRecAt(file_, at, out, static_cast<uint32_t>(count)) == count;
  }

 private:
  FileRec* file_;
  uint64_t pos_ = 0;
  uint8_t bytes_[kWindow] = {};
  uint32_t got_ = 0;
};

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

struct FramePart {
  uint64_t size = 0;
  uint8_t head[codec::kFrameHead] = {};
  uint8_t headLength = 0;
};

// A whole block.
struct BlockRec {
  uint64_t track = 0;
  int16_t timecode = 0;
  bool simple = false;
  bool hasDuration = false;
  uint64_t duration = 0;  // BlockDuration, ticks
  uint64_t discardNs = 0;  // DiscardPadding: the BlockDuration leaves it out
  uint32_t frames = 1;
  std::vector<FramePart> parts;  // each frame's start, where only the codec can tell its length
};

struct ClusterBlocks {
  int64_t timecode = 0;
  bool timecodeFits = true;
  uint64_t bytes = 0;
  std::vector<BlockRec> blocks;
  int32_t lastSimple = 0;
  int32_t lastGroup = 0;
};

// The frames of a laced block's data (its lace count first); none when the
// sizes do not fit the data.
std::vector<FramePart> SplitLace(const std::vector<uint8_t>& d, uint8_t lacing) {
  const size_t n = size_t{d[0]} + 1;
  size_t pos = 1;
  std::vector<uint64_t> sizes;
  uint64_t sum = 0;
  if (lacing == 2) {
    if ((d.size() - 1) % n != 0) return {};
    sizes.assign(n, (d.size() - 1) / n);
  } else {
    int64_t previous = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
      uint64_t size = 0;
      if (lacing == 1) {
        for (;;) {
          if (pos >= d.size()) return {};
          const uint8_t byte = d[pos++];
          size += byte;
          if (byte != 255) break;
        }
      } else {
        if (pos >= d.size()) return {};
        const uint32_t length = GetVintLength(&d[pos]);
        if (length == 0 || pos + length > d.size()) return {};
        const uint64_t raw = ReadVintValue(&d[pos]);
        pos += length;
        // The first size is plain; the others differ from the one before, biased.
        const int64_t bias = (int64_t{1} << (7 * length - 1)) - 1;
        const int64_t value = i == 0 ? static_cast<int64_t>(raw) : previous + (static_cast<int64_t>(raw) - bias);
        if (value < 0 || raw == kBadVintValue) return {};
        previous = value;
        size = static_cast<uint64_t>(value);
      }
      sizes.push_back(size);
      sum += size;
      if (sum > d.size()) return {};
    }
    if (pos + sum > d.size()) return {};
    sizes.push_back(d.size() - pos - sum);
  }
  std::vector<FramePart> parts;
  for (uint64_t size : sizes) {
    FramePart p;
    p.size = size;
    p.headLength = static_cast<uint8_t>(std::min<uint64_t>(size, codec::kFrameHead));
    std::memcpy(p.head, &d[pos], p.headLength);
    parts.push_back(p);
    pos += size;
  }
  return parts;
}

// Frames whose length only their bytes tell.
bool WantsBytes(const TrackInfo* t) {
  return t && t->defaultDuration == 0 && !t->subtitle && t->codecUsable;
}

// A block counts when all its data lies inside the file and its track number
// and timecode lie inside it.
bool ReadBlock(ElementBytes& bytes, uint64_t dataPos, uint64_t dataSize, uint64_t fileSize, const TrackTable& tracks,
               BlockRec& b) {
  uint8_t head[kMaxBlockHead] = {};
  if (dataSize == 0 || dataSize > fileSize || dataPos > fileSize - dataSize || !bytes.Get(dataPos, 1, head)) return false;
  const uint32_t trackLength = GetVintLength(head);
  if (trackLength == 0 || trackLength + 2 > dataSize || !bytes.Get(dataPos, trackLength + 2, head)) return false;
  b.track = ReadVintValue(head);
  b.timecode = static_cast<int16_t>(LoadBE(head + trackLength, 2));
  uint8_t flags = 0;
  const uint64_t framePos = dataPos + trackLength + 3;
  if (trackLength + 3 > dataSize || !bytes.Get(framePos - 1, 1, &flags)) return true;
  const uint64_t frameBytes = dataSize - (trackLength + 3);
  const TrackInfo* t = tracks.Find(b.track);
  const uint8_t lacing = static_cast<uint8_t>((flags & kLacingBits) >> 1);
  if (lacing == 0) {
    if (!WantsBytes(t)) return true;
    FramePart p;
    p.size = frameBytes;
    p.headLength = static_cast<uint8_t>(std::min<uint64_t>(frameBytes, codec::kFrameHead));
    if (!bytes.Get(framePos, p.headLength, p.head)) p.headLength = 0;
    b.parts.push_back(p);
    return true;
  }
  // A lace count that is not there leaves the one frame a block has at least.
  uint8_t count = 0;
  if (frameBytes == 0 || !bytes.Get(framePos, 1, &count)) return true;
  b.frames = count + 1u;
  // AAC frames all play as long: their count is enough.
  if (!WantsBytes(t) || t->codecKind == codec::Codec::Aac || frameBytes > kMaxLacedBlock) return true;
  std::vector<uint8_t> data(static_cast<size_t>(frameBytes));
  if (bytes.Get(framePos, frameBytes, data.data())) b.parts = SplitLace(data, lacing);
  return true;
}

// A number element's payload (at most 8 bytes) as far as it lies in the file
// and was read; the value reader tells a cut one.
std::span<const uint8_t> NumberPayload(ElementBytes& bytes, const EbmlElement& e, uint64_t fileSize, uint8_t (&out)[8]) {
  const uint64_t width = std::min<uint64_t>(e.size, sizeof out);
  if (e.DataPos() > fileSize || width > fileSize - e.DataPos() || !bytes.Get(e.DataPos(), width, out)) return {};
  return {out, static_cast<size_t>(width)};
}

// Walks a BlockGroup's children for its Block and BlockDuration: the Block is
// not always the first child (GStreamer puts BlockDuration first).
void ScanBlockGroup(ElementBytes& bytes, const EbmlElement& group, uint64_t fileSize, const TrackTable& tracks,
                    ClusterBlocks& out) {
  BlockRec block;
  bool haveBlock = false;
  GroupBytes source(bytes, fileSize);
  // A child that claims more than its parent holds is no part of it.
  ChildWalk walk(source, group.DataPos(), group.End(), kBlockGroupWalk);
  EbmlElement e;
  while (walk.Next(e)) {
    if (e.id == ebml_id::kBlock && !haveBlock) {
      haveBlock = ReadBlock(bytes, e.DataPos(), e.size, fileSize, tracks, block);
    } else if (e.id == ebml_id::kBlockDuration) {
      uint8_t value[8] = {};
      if (const Value<uint64_t> v = UnsignedValue(e, NumberPayload(bytes, e, fileSize, value))) {
        block.duration = std::min(*v, kMaxTicks);
        block.hasDuration = true;
      }
    } else if (e.id == ebml_id::kDiscardPadding) {
      uint8_t value[8] = {};
      // A negative padding discards nothing at the end.
      if (const Value<int64_t> v = SignedValue(e, NumberPayload(bytes, e, fileSize, value)); v && *v > 0) {
        block.discardNs = std::min(static_cast<uint64_t>(*v), kMaxTicks);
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
                const TrackTable& tracks, std::deque<ClusterBlocks>& out) {
  ElementBytes bytes(file);
  // Only a header that lies wholly inside the bytes read is decoded; a zero
  // byte (no length marker) ends the walk as its huge size would.
  ChildWalk walk(bytes, from, end, kClusterWalk);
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
      // value at all. A payload over 8 bytes or a value over 32 bits is no
      // time either: nothing measured then. 2^32-1 is a time.
      uint8_t payload[8] = {};
      const Value<uint64_t> value = UnsignedValue(e, NumberPayload(bytes, e, file->size, payload));
      c.timecodeFits = value && *value <= UINT32_MAX;
      c.timecode = static_cast<int64_t>(c.timecodeFits ? *value : UINT32_MAX);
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

// One block as the end reckoning sees it, in ticks.
struct Timed {
  int64_t pts = 0;
  double length = -1;  // -1: not known from the file nor the codec
  uint32_t frames = 1;
  EndSource source = EndSource::None;
  bool simple = false;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// The frame interval the latest presentation times show (0: none).
double FrameInterval(const std::vector<int64_t>& sortedPts) {
  std::vector<double> steps;
  for (size_t i = sortedPts.size(); i > 1 && steps.size() < kIntervalSteps; --i) {
    if (sortedPts[i - 1] > sortedPts[i - 2]) steps.push_back(static_cast<double>(sortedPts[i - 1] - sortedPts[i - 2]));
  }
  return steps.empty() ? 0 : Median(steps);
}

// The latest end of one track's whole frames that play.
struct TrackReckoning {
  std::vector<Timed> blocks;  // storage order
  bool backwards = false;     // presentation times go back somewhere: frames reordered
};

// Gives the track's end to the report, and whether a SimpleBlock gave it.
std::optional<std::pair<double, bool>> EndOf(uint64_t number, TrackReckoning& r, const TrackInfo* info, uint32_t scale,
                                             LastClusterReport& report) {
  std::vector<Timed>& v = r.blocks;
  std::stable_sort(v.begin(), v.end(), [](const Timed& a, const Timed& b) { return a.pts < b.pts; });
  std::vector<int64_t> pts;
  for (const Timed& t : v) pts.push_back(t.pts);
  const double interval = FrameInterval(pts);
  size_t kept = v.size();
  // A frame stored before frames the cut removed, and shown after them, never
  // plays: the first hole in a reordered track ends it. Only the latest half
  // is looked at: frames stored in a Cluster not read leave holes early.
  if (r.backwards && interval > 0) {
    for (size_t i = std::max<size_t>(1, v.size() / 2); i < v.size(); ++i) {
      if (static_cast<double>(v[i].pts - v[i - 1].pts) > kHole * interval) {
        kept = i;
        break;
      }
    }
  }
  const bool cue = info && info->subtitle;
  const double delay = info ? static_cast<double>(info->codecDelay) / scale : 0;
  std::optional<std::pair<double, bool>> latest;
  TrackEnd end;
  end.track = number;
  end.neverPlayed = static_cast<uint32_t>(v.size() - kept);
  for (size_t i = 0; i < kept; ++i) {
    Timed t = v[i];
    if (t.length < 0) {
      // A track Tracks does not name has no frame rate to go by.
      const bool known = interval > 0 && info && !cue;
      t.length = known ? interval * t.frames : 0;
      t.source = known ? EndSource::FrameInterval : EndSource::None;
    }
    const double e = static_cast<double>(t.pts) + t.length - delay;
    if (!latest || e > latest->first || (e == latest->first && t.simple)) {
      latest = std::pair{e, t.simple};
      end.source = t.source;
    }
  }
  if (!latest) return latest;
  end.endNs = std::llround(latest->first * scale);
  report.tracks.push_back(end);
  return latest;
}

// The latest end over the Clusters read, oldest first.
void Reckon(std::deque<ClusterBlocks>& read, uint32_t scale, const TrackTable& tracks, LastClusterReport& report) {
  size_t last = read.size();
  for (size_t i = read.size(); i > 0; --i) {
    if (!read[i - 1].blocks.empty()) {
      last = i - 1;
      break;
    }
  }
  if (last == read.size()) {
    // For the log: the last Cluster read, with nothing whole in it.
    if (!read.empty()) report.clusterTimecode = static_cast<uint32_t>(read.back().timecode);
    return;
  }
  const ClusterBlocks& l = read[last];
  report.clusterTimecode = static_cast<uint32_t>(l.timecode);
  report.timecodeFits = l.timecodeFits;
  report.simpleBlockTimecode = l.lastSimple;
  report.blockGroupTimecode = l.lastGroup;
  for (const BlockRec& b : l.blocks) (b.simple ? report.met.simpleBlock : report.met.blockGroup) = true;
  if (!l.timecodeFits) return;

  std::map<uint64_t, TrackReckoning> byTrack;
  std::map<uint64_t, codec::TrackCodec> codecs;
  for (size_t i = 0; i <= last; ++i) {
    const ClusterBlocks& c = read[i];
    // A Cluster whose time is unknown breaks the run of frames.
    if (!c.timecodeFits) {
      for (auto& [n, k] : codecs) k.Restart();
      continue;
    }
    for (const BlockRec& b : c.blocks) {
      const TrackInfo* info = tracks.Find(b.track);
      Timed t;
      t.pts = c.timecode + b.timecode;
      t.frames = b.frames;
      t.simple = b.simple;
      if (b.hasDuration) {
        // Readers play the padding a muxer left out of the BlockDuration.
        t.length = static_cast<double>(b.duration) + static_cast<double>(b.discardNs) / scale;
        t.source = info && info->subtitle ? EndSource::Cue : EndSource::BlockDuration;
      } else if (info && info->defaultDuration != 0) {
        t.length = static_cast<double>(info->defaultDuration) * b.frames / scale;
        t.source = EndSource::DefaultDuration;
      }
      if (!b.parts.empty()) {
        auto it = codecs.find(b.track);
        if (it == codecs.end()) it = codecs.emplace(b.track, codec::TrackCodec(info->facts)).first;
        uint64_t ns = 0;
        bool all = b.parts.size() == b.frames;
        for (const FramePart& p : b.parts) {
          auto length = it->second.Next(std::span<const uint8_t>(p.head, p.headLength), p.size);
          if (!length) all = false;
          else ns += length->Nanoseconds();
        }
        if (all && t.length < 0) {
          t.length = static_cast<double>(ns) / scale;
          t.source = EndSource::Codec;
        }
      }
      TrackReckoning& r = byTrack[b.track];
      if (!r.blocks.empty() && t.pts < r.blocks.back().pts) r.backwards = true;
      r.blocks.push_back(t);
    }
  }
  std::optional<std::pair<double, bool>> best;
  for (auto& [number, r] : byTrack) {
    const auto e = EndOf(number, r, tracks.Find(number), scale, report);
    // On a tie the SimpleBlock names the result, as it always did.
    if (e && (!best || e->first > best->first || (e->first == best->first && e->second))) best = e;
  }
  if (!best) return;
  report.endTicks = static_cast<int64_t>(std::floor(best->first + 0.5));
  report.latestFromSimpleBlock = best->second;
}

}  // namespace

const char* EndSourceName(EndSource source) {
  switch (source) {
    case EndSource::BlockDuration: return "block_duration";
    case EndSource::DefaultDuration: return "default_duration";
    case EndSource::Codec: return "codec";
    case EndSource::FrameInterval: return "frame_interval";
    case EndSource::Cue: return "cue";
    case EndSource::None: break;
  }
  return "none";
}

TrackTable::TrackTable(const std::vector<TrackModel>& tracks) {
  for (const TrackModel& m : tracks) {
    TrackInfo t;
    t.number = m.number;
    t.defaultDuration = m.defaultDuration;
    t.codecDelay = m.codecDelay;
    t.facts.codecId = m.codecId;
    t.facts.codecPrivate = m.codecPrivate;
    t.facts.samplingFrequency = m.samplingFrequency;
    t.facts.outputSamplingFrequency = m.outputSamplingFrequency;
    t.facts.channels = m.channels;
    t.facts.bitDepth = m.bitDepth;
    const std::string id = t.facts.codecId.substr(0, t.facts.codecId.find('\0'));
    t.subtitle = id.starts_with("S_");
    const codec::TrackCodec probe(t.facts);
    t.codecKind = probe.codec();
    t.codecUsable = probe.Usable();
    entries_.push_back(std::move(t));
  }
}

const TrackInfo* TrackTable::Find(uint64_t trackNumber) const {
  for (const TrackInfo& e : entries_) {
    if (e.number == trackNumber) return &e;
  }
  return nullptr;
}

bool TrackTable::AnySubtitle() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const TrackInfo& t) { return t.subtitle; });
}

void ScanLastClusters(ProgressPort& ui, FileRec* file, const std::vector<EbmlElement>& clusters,
                      uint32_t timeCodeScale, const TrackTable& tracks, LastClusterReport& report) {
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
    size_t withBlock = read.size();
    for (size_t i = read.size(); i > 0; --i) {
      if (!read[i - 1].blocks.empty()) {
        withBlock = i - 1;
        break;
      }
    }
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
