#include <algorithm>
#include <cstring>
#include <vector>

#include "ebml/walk.h"
#include "port/format.h"
#include "measure/measure.h"

namespace {

constexpr uint32_t kWindow = 16;
// Enough for a BlockGroup whose Block follows a BlockDuration or ReferenceBlock,
// each with wide size fields.
constexpr uint32_t kMaxHeader = 64;
// Tracks is small; a larger one is not read for durations.
constexpr uint64_t kMaxTracksSize = 16u << 20;
// Lacing bits of a block's flags byte; with either set, the next byte counts the frames less one.
constexpr uint8_t kLacingBits = 0x06;
// A block's longest head: an 8-byte track number, 2 timecode bytes, flags, lace count.
constexpr uint32_t kMaxBlockHead = 8 + 2 + 1 + 1;
// Longer than any recording: keeps a hostile BlockDuration from overflowing a sum.
constexpr uint64_t kMaxTicks = uint64_t{1} << 40;

// The first bytes of the element the walk is at, read on demand: the 16-byte
// window the walk reads its header from, then up to 64 when a header runs
// longer. Bytes further on are read apart.
class ElementBytes : public ByteSource {
 public:
  explicit ElementBytes(FileRec* file) : file_(file) {}
  // The walk's header read: the window of a new element.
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
  bool Get(uint64_t at, uint32_t count, uint8_t* out) {
    const uint64_t offset = at - pos_;
    if (offset + count <= kMaxHeader) {
      if (offset + count > got_ && got_ == kWindow) got_ = ReadFileRecAt(file_, pos_, bytes_, kMaxHeader);
      if (offset + count > got_) return false;
      std::memcpy(out, bytes_ + offset, count);
      return true;
    }
    return ReadFileRecAt(file_, at, out, count) == count;
  }

 private:
  FileRec* file_;
  uint64_t pos_ = 0;
  uint8_t bytes_[kMaxHeader] = {};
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

struct Block {
  int16_t timecode = 0;
  uint64_t track = 0;
  uint32_t frames = 1;
  bool whole = false;   // all its data lies inside the file
};

// A block counts when its track number and both timecode bytes were read and
// lie inside the block's own data.
bool ReadBlock(ElementBytes& bytes, uint64_t dataPos, uint64_t dataSize, uint64_t fileSize, Block& block) {
  uint8_t head[kMaxBlockHead] = {};
  if (dataSize == 0 || !bytes.Get(dataPos, 1, head)) return false;
  const uint32_t trackLength = GetVintLength(head);
  if (trackLength == 0 || trackLength + 2 > dataSize || !bytes.Get(dataPos, trackLength + 2, head)) return false;
  block.track = ReadVintValue(head);
  block.timecode = static_cast<int16_t>(LoadBE(head + trackLength, 2));
  block.whole = dataSize <= fileSize && dataPos <= fileSize - dataSize;
  if (!block.whole) return true;
  const uint64_t flagsPos = dataPos + trackLength + 2;
  uint8_t flags = 0;
  if (trackLength + 3 > dataSize || !bytes.Get(flagsPos, 1, &flags) || (flags & kLacingBits) == 0) return true;
  // A lace count that is not there leaves the one frame a block has at least.
  uint8_t count = 0;
  if (trackLength + 4 <= dataSize && bytes.Get(flagsPos + 1, 1, &count)) block.frames = count + 1u;
  return true;
}

// In ticks, rounded to the nearest; 0 for a block cut short (its frames are not all there).
uint64_t BlockTicks(const Block& block, bool hasBlockDuration, uint64_t blockDuration, uint32_t timeCodeScale,
                    TrackDurations& tracks) {
  if (!block.whole) return 0;
  if (hasBlockDuration) return std::min(blockDuration, kMaxTicks);
  if (timeCodeScale == 0) return 0;
  const uint64_t perFrame = tracks.DefaultDuration(block.track);
  uint64_t total = 0;
  if (perFrame == 0 || __builtin_mul_overflow(perFrame, uint64_t{block.frames}, &total)) return 0;
  // Half up, in 64 bits: a scale near 2^32 must not wrap the half.
  const uint64_t scale = timeCodeScale;
  return std::min(total / scale + (total % scale >= (scale + 1) / 2 ? 1 : 0), kMaxTicks);
}

void Count(LastClusterReport& r, const Block& block, uint64_t ticks, bool simple) {
  const int64_t end = block.timecode + static_cast<int64_t>(ticks);
  const bool first = !r.met.simpleBlock && !r.met.blockGroup;
  // On a tie the SimpleBlock names the result, as it always did.
  if (first || end > r.latestEnd || (end == r.latestEnd && simple)) {
    r.latestEnd = end;
    r.latestFromSimpleBlock = simple;
  }
  if (simple) {
    r.simpleBlockTimecode = block.timecode;
    r.met.simpleBlock = true;
  } else {
    r.blockGroupTimecode = block.timecode;
    r.met.blockGroup = true;
  }
}

// Walks a BlockGroup's children for its Block and BlockDuration: the Block is
// not always the first child (GStreamer puts BlockDuration first).
void ScanBlockGroup(ElementBytes& bytes, const EbmlElement& group, uint64_t fileSize, uint32_t timeCodeScale,
                    TrackDurations& tracks, LastClusterReport& report) {
  Block block;
  bool haveBlock = false;
  bool hasBlockDuration = false;
  uint64_t blockDuration = 0;
  GroupBytes source(bytes, fileSize);
  // A child that claims more than its parent holds is no part of it.
  ChildWalk walk(source, group.DataPos(), group.End());
  EbmlElement e;
  while (walk.Next(e)) {
    if (e.id == ebml_id::kBlock && !haveBlock) {
      haveBlock = ReadBlock(bytes, e.DataPos(), e.size, fileSize, block);
    } else if (e.id == ebml_id::kBlockDuration && e.size <= 8) {
      uint8_t value[8] = {};
      const auto width = static_cast<uint32_t>(e.size);
      if (e.DataPos() + width <= fileSize && bytes.Get(e.DataPos(), width, value)) {
        blockDuration = LoadBE(value, width);
        hasBlockDuration = true;
      }
    }
  }
  if (haveBlock) Count(report, block, BlockTicks(block, hasBlockDuration, blockDuration, timeCodeScale, tracks), false);
}

}  // namespace

uint64_t TrackDurations::DefaultDuration(uint64_t trackNumber) {
  if (!loaded_) Load();
  for (const Entry& e : entries_) {
    if (e.number == trackNumber) return e.defaultDuration;
  }
  return 0;
}

void TrackDurations::Load() {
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
    Entry e{0, 0, false};
    ChildWalk children(bytes, entry.DataPos(), entry.End(), rules);
    EbmlElement c;
    while (children.Next(c)) {
      if (c.size > 8) continue;
      const uint8_t* value = data.data() + c.DataPos();
      const auto width = static_cast<uint32_t>(c.size);
      if (c.id == ebml_id::kTrackNumber) {
        e.number = LoadBE(value, width);
        e.numbered = true;
      }
      if (c.id == ebml_id::kDefaultDuration) e.defaultDuration = LoadBE(value, width);
    }
    if (e.numbered) entries_.push_back(e);
  }
}

void ScanLastCluster(ProgressPort& ui, FileRec* file, uint64_t start, uint32_t timeCodeScale,
                     TrackDurations& tracks, LastClusterReport& report) {
  ElementBytes bytes(file);
  // Only a header that lies wholly inside the bytes read is decoded; a zero
  // byte (no length marker) ends the walk as its huge size would.
  ChildWalk walk(bytes, start, file->size,
                 WalkRules{.keepOverflow = true, .stepLongIds = true, .stepUnknownSize = true});
  EbmlElement e;
  while (walk.Next(e)) {
    if (e.id == ebml_id::kVoid) {
      // Its size is known: step over it like any other element.
      Trace(" ********** EC ********** \n");
    } else if (e.id == ebml_id::kSimpleBlock) {
      Block block;
      if (ReadBlock(bytes, e.DataPos(), e.size, file->size, block)) {
        Count(report, block, BlockTicks(block, false, 0, timeCodeScale, tracks), true);
      }
    } else if (e.id == ebml_id::kBlockGroup) {
      ScanBlockGroup(bytes, e, file->size, timeCodeScale, tracks, report);
    } else if (e.id == ebml_id::kTimecode) {
      // An unread value is never decoded: cut by the end of the file, it is no
      // value at all. A wide size field or a payload over 8 bytes reads as -1,
      // as does a value over 32 bits: nothing measured then.
      uint8_t payload[8] = {};
      const bool plain = e.sizeLength == 1 && e.size <= 8;
      const bool read = plain && bytes.Get(e.DataPos(), static_cast<uint32_t>(e.size), payload);
      const int32_t value = read ? UIntValue(e, payload) : -1;
      report.clusterTimecode = static_cast<uint32_t>(value);
      report.timecodeFits = value != -1;
    } else if (e.id == ebml_id::kCluster && e.unknownSize) {
      // Live writers leave every Cluster open: its blocks follow, so walk into it.
      walk.Enter();
      report = LastClusterReport{};
    }
    ui.ProcessMessages();
    if (ui.CloseRequested()) {
      report.cancelled = true;
      return;
    }
    ui.ShowProgress(ProgressPercent(file));
  }
}
