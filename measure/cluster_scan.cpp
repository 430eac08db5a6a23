#include <algorithm>
#include <cstring>
#include <vector>

#include "ebml/ebml.h"
#include "measure/format.h"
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

// The first bytes of one element, read on demand: the 16-byte window first,
// then up to 64 when a header runs longer. Bytes further on are read apart.
class ElementBytes {
 public:
  ElementBytes(FileRec* file, uint64_t pos) : file_(file), pos_(pos) {
    got_ = ReadFileRecAt(file, pos, bytes_, kWindow);
  }
  const uint8_t* data() const { return bytes_; }
  uint32_t got() const { return got_; }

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
  uint64_t pos_;
  uint8_t bytes_[kMaxHeader] = {};
  uint32_t got_ = 0;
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
void ScanBlockGroup(ElementBytes& bytes, uint64_t dataPos, uint64_t dataEnd, uint64_t fileSize, uint32_t timeCodeScale,
                    TrackDurations& tracks, LastClusterReport& report) {
  Block block;
  bool haveBlock = false;
  bool hasBlockDuration = false;
  uint64_t blockDuration = 0;
  const uint64_t end = std::min(dataEnd, fileSize);
  for (uint64_t at = dataPos; at < end;) {
    uint8_t window[kWindow] = {};
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(kWindow, end - at));
    Header h;
    if (!bytes.Get(at, count, window) || ReadHeader(window, count, h) != HeaderFit::Whole || h.sizeLength == 0 ||
        h.id == 0) {
      break;
    }
    const uint64_t childData = at + h.Length();
    // A child that claims more than its parent holds is no part of it.
    if (h.unknownSize || childData > dataEnd || h.size > dataEnd - childData) break;
    if (h.id == ebml_id::kBlock && !haveBlock) {
      haveBlock = ReadBlock(bytes, childData, h.size, fileSize, block);
    } else if (h.id == ebml_id::kBlockDuration && h.size <= 8) {
      uint8_t value[8] = {};
      const auto width = static_cast<uint32_t>(h.size);
      if (childData + width <= fileSize && bytes.Get(childData, width, value)) {
        blockDuration = LoadBE(value, width);
        hasBlockDuration = true;
      }
    }
    at = childData + h.size;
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
  const uint32_t got = ReadFileRecAt(file_, tracks_.dataPos, data.data(), static_cast<uint32_t>(data.size()));
  // Only what was read is walked; a child that runs past its parent, or past
  // what was read, ends the walk that met it.
  const auto child = [&](uint64_t at, uint64_t end, Header& h) {
    return ReadHeader(data.data() + at, end - at, h) == HeaderFit::Whole && h.id != 0 && h.sizeLength != 0 &&
           h.size <= end - at - h.Length();
  };
  for (uint64_t at = 0; at < got;) {
    Header entry;
    if (!child(at, got, entry)) break;
    const uint64_t entryData = at + entry.Length();
    const uint64_t entryEnd = entryData + entry.size;
    if (entry.id == ebml_id::kTrackEntry) {
      Entry e{0, 0, false};
      for (uint64_t c = entryData; c < entryEnd;) {
        Header h;
        if (!child(c, entryEnd, h)) break;
        const uint8_t* value = data.data() + c + h.Length();
        const auto width = static_cast<uint32_t>(h.size);
        if (h.size <= 8 && h.id == ebml_id::kTrackNumber) {
          e.number = LoadBE(value, width);
          e.numbered = true;
        }
        if (h.size <= 8 && h.id == ebml_id::kDefaultDuration) e.defaultDuration = LoadBE(value, width);
        c += h.Length() + h.size;
      }
      if (e.numbered) entries_.push_back(e);
    }
    at = entryEnd;
  }
}

void ScanLastCluster(WindowSurface& ui, FileRec* file, uint64_t start, uint32_t timeCodeScale,
                     TrackDurations& tracks, LastClusterReport& report) {
  uint64_t pos = start;
  while (pos < file->size) {
    ElementBytes bytes(file, pos);
    Header h;
    // Only a header that lies wholly inside the bytes read is decoded; a zero
    // byte (no length marker) ends the walk as its huge size would.
    if (ReadHeader(bytes.data(), bytes.got(), h) != HeaderFit::Whole || h.idLength == 0 || h.sizeLength == 0) break;
    const uint64_t dataPos = pos + h.Length();
    bool enter = false;
    if (h.id == ebml_id::kVoid) {
      // Its size is known: step over it like any other element.
      Trace(" ********** EC ********** \n");
    } else if (h.id == ebml_id::kSimpleBlock) {
      Block block;
      if (ReadBlock(bytes, dataPos, h.size, file->size, block)) {
        Count(report, block, BlockTicks(block, false, 0, timeCodeScale, tracks), true);
      }
    } else if (h.id == ebml_id::kBlockGroup) {
      ScanBlockGroup(bytes, dataPos, dataPos + h.size, file->size, timeCodeScale, tracks, report);
    } else if (h.id == ebml_id::kTimecode) {
      // An unread value is never decoded: cut by the end of the file, it is no
      // value at all. A wide size field or a payload over 8 bytes reads as -1,
      // as does a value over 32 bits: nothing measured then.
      uint8_t field[1 + 8] = {};
      const bool plain = h.sizeLength == 1 && h.size <= 8;
      const bool read = plain && bytes.Get(pos + h.idLength, 1 + static_cast<uint32_t>(h.size), field);
      const int32_t value = read ? ReadUIntValue(field) : -1;
      report.clusterTimecode = static_cast<uint32_t>(value);
      report.timecodeFits = value != -1;
    } else if (h.id == ebml_id::kCluster && h.unknownSize) {
      // Live writers leave every Cluster open: its blocks follow, so walk into it.
      enter = true;
      report = LastClusterReport{};
    }
    pos = enter ? dataPos : dataPos + h.size;
    ui.ProcessMessages();
    if (ui.CloseRequested()) {
      report.cancelled = true;
      return;
    }
    ui.ShowProgress(ProgressPercent(file));
  }
}
