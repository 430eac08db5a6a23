// The blocks of a Cluster as the last-cluster scan reads them: each block's
// head, and where only a codec can tell a frame's length, its frames' starts
// (a laced block split into its frames).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "ebml/walk.h"
#include "measure/codec/codec.h"
#include "measure/tracks.h"

// One read per element: its header, and the start of a block's frame behind it.
constexpr uint32_t kWindow = 64;

// The first bytes of the element the walk is at, read with its header; bytes
// further on are read apart.
class ElementBytes : public ByteSource {
 public:
  explicit ElementBytes(ByteSource& source) : source_(source) {}
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override {
    pos_ = pos;
    got_ = source_.Read(pos, bytes_, kWindow);
    reached_ = pos + got_;
    const uint32_t n = std::min(count, got_);
    std::memcpy(out, bytes_, n);
    return n;
  }
  bool Failed() const override { return source_.Failed(); }

  // Copies `count` bytes at file position `at` (inside or behind this element);
  // false when they are not all in the file.
  bool Get(uint64_t at, uint64_t count, uint8_t* out) {
    const uint64_t offset = at - pos_;
    if (offset + count <= kWindow) {
      if (offset + count > got_) return false;
      std::memcpy(out, bytes_ + offset, static_cast<size_t>(count));
      return true;
    }
    if (count > UINT32_MAX) return false;
    const uint32_t got = source_.Read(at, out, static_cast<uint32_t>(count));
    reached_ = at + got;
    return got == count;
  }
  // Where the last read ended: how far into the file the walk has come.
  uint64_t Reached() const { return reached_; }

 private:
  ByteSource& source_;
  uint64_t pos_ = 0;
  uint8_t bytes_[kWindow] = {};
  uint32_t got_ = 0;
  uint64_t reached_ = 0;
};

struct FramePart {
  uint64_t size = 0;
  uint8_t head[codec::kFrameHead] = {};
  uint8_t headLength = 0;
  // Counted from all its bytes, for a codec that tells a frame's length only
  // so (TTA); the bytes are not kept, a Cluster may hold many such frames.
  std::optional<codec::FrameLength> counted;
};

// A whole block.
struct BlockRec {
  uint64_t track = 0;
  int16_t timecode = 0;
  bool simple = false;
  bool hasDuration = false;
  uint64_t duration = 0;   // BlockDuration, ticks
  uint64_t discardNs = 0;  // DiscardPadding: the BlockDuration leaves it out
  uint32_t frames = 1;
  std::vector<FramePart> parts;  // each frame's start, where only the codec can tell its length
};

struct ClusterBlocks {
  int64_t timecode = 0;
  bool timecodeFits = true;
  bool segmentFirst = false;  // the Segment's first Cluster: each track's first block starts its stream
  uint64_t bytes = 0;
  std::vector<BlockRec> blocks;
  int32_t lastSimple = 0;
  int32_t lastGroup = 0;
};

// The last of the Clusters read that holds a whole block; read.size() when none does.
size_t LastWithBlock(const std::deque<ClusterBlocks>& read);

// A block counts when all its data lies inside the file and its track number
// and timecode lie inside it.
bool ReadBlock(ElementBytes& bytes, uint64_t dataPos, uint64_t dataSize, uint64_t fileSize, const TrackTable& tracks,
               BlockRec& b);
