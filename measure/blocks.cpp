#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "measure/blocks.h"

namespace {

// Lacing bits of a block's flags byte; with either set, the next byte counts the frames less one.
constexpr uint8_t kLacingBits = 0x06;
// A block's longest head: an 8-byte track number, 2 timecode bytes, flags, lace count.
constexpr uint32_t kMaxBlockHead = 8 + 2 + 1 + 1;
// A laced block is read whole when its frames' lengths must come from their bytes.
constexpr uint64_t kMaxLacedBlock = 1u << 20;
// A frame read whole (TTA: a second of lossless audio); a larger one says
// nothing of its length.
constexpr uint64_t kMaxWholeFrame = 16u << 20;

// One Xiph lace size: runs of 255 and a last byte below 255.
std::optional<uint64_t> XiphLaceSize(const std::vector<uint8_t>& d, size_t& pos) {
  uint64_t size = 0;
  for (;;) {
    if (pos >= d.size()) return std::nullopt;
    const uint8_t byte = d[pos++];
    size += byte;
    if (byte != 255) return size;
  }
}

// One EBML lace size: the first is plain; the others differ from the one
// before (`previous`), biased.
std::optional<uint64_t> EbmlLaceSize(const std::vector<uint8_t>& d, size_t& pos, bool first, int64_t& previous) {
  if (pos >= d.size()) return std::nullopt;
  const uint32_t length = GetVintLength(&d[pos]);
  if (length == 0 || pos + length > d.size()) return std::nullopt;
  const uint64_t raw = ReadVintValue(&d[pos]);
  pos += length;
  const int64_t bias = (int64_t{1} << (7 * length - 1)) - 1;
  const int64_t value = first ? static_cast<int64_t>(raw) : previous + (static_cast<int64_t>(raw) - bias);
  if (value < 0 || raw == kBadVintValue) return std::nullopt;
  previous = value;
  return static_cast<uint64_t>(value);
}

// Fixed-size lacing: the data behind the lace count in `n` equal frames.
std::optional<std::vector<uint64_t>> FixedLaceSizes(const std::vector<uint8_t>& d, size_t n) {
  if ((d.size() - 1) % n != 0) return std::nullopt;
  return std::vector<uint64_t>(n, (d.size() - 1) / n);
}

// Xiph or EBML lacing: every size but the last is stored from `pos` on; the
// last frame takes the rest. `pos` ends at the first frame.
std::optional<std::vector<uint64_t>> StoredLaceSizes(const std::vector<uint8_t>& d, uint8_t lacing, size_t n,
                                                     size_t& pos) {
  std::vector<uint64_t> sizes;
  uint64_t sum = 0;
  int64_t previous = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    const auto size = lacing == 1 ? XiphLaceSize(d, pos) : EbmlLaceSize(d, pos, i == 0, previous);
    if (!size) return std::nullopt;
    sizes.push_back(*size);
    sum += *size;
    if (sum > d.size()) return std::nullopt;
  }
  if (pos + sum > d.size()) return std::nullopt;
  sizes.push_back(d.size() - pos - sum);
  return sizes;
}

// Each frame's size and first bytes, the frames lying one after another from `pos`.
std::vector<FramePart> CutFrames(const std::vector<uint8_t>& d, const std::vector<uint64_t>& sizes, size_t pos,
                                 codec::TrackCodec* counter) {
  std::vector<FramePart> parts;
  for (uint64_t size : sizes) {
    FramePart p;
    p.size = size;
    p.headLength = static_cast<uint8_t>(std::min<uint64_t>(size, codec::kFrameHead));
    std::memcpy(p.head, &d[pos], p.headLength);
    if (counter) p.counted = counter->Next(std::span<const uint8_t>(&d[pos], static_cast<size_t>(size)));
    parts.push_back(p);
    pos += size;
  }
  return parts;
}

// The frames of a laced block's data (its lace count first); none when the
// sizes do not fit the data.
std::vector<FramePart> SplitLace(const std::vector<uint8_t>& d, uint8_t lacing, codec::TrackCodec* counter) {
  const size_t n = size_t{d[0]} + 1;
  size_t pos = 1;
  const auto sizes = lacing == 2 ? FixedLaceSizes(d, n) : StoredLaceSizes(d, lacing, n, pos);
  if (!sizes) return {};
  return CutFrames(d, *sizes, pos, counter);
}

// Frames whose length only their bytes tell, and TTA's, whose last frame is
// shorter than the DefaultDuration mkvmerge gives every frame.
bool WantsBytes(const TrackInfo* t) {
  return t && (t->defaultDuration == 0 || t->wholeFrames) && !t->subtitle && t->codecUsable;
}

// A reader of the track's frames from all their bytes, where nothing less
// tells their length; made only for such a track, not for every block read.
std::optional<codec::TrackCodec> WholeFrameCounter(const TrackInfo* t) {
  if (!t->wholeFrames) return std::nullopt;
  return t->NewReader();
}

}  // namespace

// A block counts when all its data lies inside the file and its track number
// and timecode lie inside it.
bool ReadBlock(ElementBytes& bytes, uint64_t dataPos, uint64_t dataSize, uint64_t fileSize, const TrackTable& tracks,
               BlockRec& b) {
  uint8_t head[kMaxBlockHead] = {};
  if (dataSize == 0 || dataSize > fileSize || dataPos > fileSize - dataSize || !bytes.Get(dataPos, 1, head))
    return false;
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
    if (auto counter = WholeFrameCounter(t); counter && frameBytes <= kMaxWholeFrame) {
      std::vector<uint8_t> whole(static_cast<size_t>(frameBytes));
      if (bytes.Get(framePos, frameBytes, whole.data())) p.counted = counter->Next(std::span<const uint8_t>(whole));
    }
    b.parts.push_back(p);
    return true;
  }
  // A lace count that is not there leaves the one frame a block has at least.
  uint8_t count = 0;
  if (frameBytes == 0 || !bytes.Get(framePos, 1, &count)) return true;
  b.frames = count + 1u;
  if (!WantsBytes(t)) return true;
  if (t->codecKind == codec::Codec::Aac) {
    // AAC frames all play as long, whatever their bytes: the count is enough,
    // and the frames need not be read.
    FramePart p;
    p.headLength = 1;
    p.head[0] = count;
    b.parts.assign(b.frames, p);
    return true;
  }
  if (frameBytes > kMaxLacedBlock) return true;
  std::vector<uint8_t> data(static_cast<size_t>(frameBytes));
  if (bytes.Get(framePos, frameBytes, data.data())) {
    auto counter = WholeFrameCounter(t);
    b.parts = SplitLace(data, lacing, counter ? &*counter : nullptr);
  }
  return true;
}

size_t LastWithBlock(const std::deque<ClusterBlocks>& read) {
  for (size_t i = read.size(); i > 0; --i) {
    if (!read[i - 1].blocks.empty()) return i - 1;
  }
  return read.size();
}
