#include "repair/head_tree.h"

#include <algorithm>

#include "ebml/ebml.h"
#include "matroska/ids.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The masters a room may lie in, below the Segment: what the head of a
// recording holds before its first Cluster. A SeekHead stays one piece: its
// entries are rewritten in place.
bool Walked(uint32_t id) {
  switch (id) {
    case mkv_id::kInfo:
    case mkv_id::kTracks:
    case mkv_id::kTrackEntry:
    case mkv_id::kVideo:
    case mkv_id::kAudio:
    case mkv_id::kColour:
    case mkv_id::kTags:
    case mkv_id::kTag:
    case mkv_id::kTargets:
    case mkv_id::kSimpleTag:
      return true;
    default:
      return false;
  }
}

// The largest size field and unsigned number a layout writes.
constexpr uint32_t kMaxWidth = 8;

bool CrcHoldsIn(const Bytes& bytes, const EbmlElement& crc, uint64_t end) {
  return crc.id == ebml_id::kCrc32 && crc.size == kCrcLength && crc.End() <= end &&
         LoadLE32(bytes.data() + crc.DataPos()) ==
             Crc32(bytes.data() + crc.End(), static_cast<size_t>(end - crc.End()));
}

// The children of [from, end) in `bytes`, each whole and tiling the span; none otherwise.
std::optional<std::vector<HeadNode>> Children(const Bytes& bytes, uint64_t from, uint64_t end) {
  MemorySource source(bytes.data(), end);
  ChildWalk walk(source, from, end, RulesFor(ParseMode::Strict, Master::Segment));
  std::vector<HeadNode> out;
  EbmlElement e;
  while (walk.Next(e)) {
    HeadNode n;
    n.e = e;
    if (Walked(e.id)) {
      if (std::optional<std::vector<HeadNode>> inner = Children(bytes, e.DataPos(), e.End())) {
        n.master = true;
        n.children = std::move(*inner);
        n.crcTrue = !n.children.empty() && CrcHoldsIn(bytes, n.children.front().e, e.End());
      }
    }
    out.push_back(std::move(n));
  }
  if (walk.Reason() != WalkEnd::Done || walk.Position() != end) return std::nullopt;
  return out;
}

class Writer {
 public:
  Writer(const Bytes& head, const HeadEdit& edit, uint64_t base) : head_(head), edit_(edit), base_(base) {}

  // The length `n` takes in the new layout; none when a size does not fit its width.
  std::optional<uint64_t> Length(const HeadNode& n) const {
    if (auto v = edit_.voidLength.find(n.e.pos); n.e.id == ebml_id::kVoid && v != edit_.voidLength.end())
      return v->second;
    if (auto r = edit_.replaced.find(n.e.pos); r != edit_.replaced.end()) return r->second.size();
    if (!n.master) return n.e.Length();
    const std::optional<uint64_t> data = DataLength(n);
    const uint32_t width = WidthOf(n);
    if (!data || SizeFieldWidth(*data) == 0 || SizeFieldWidth(*data) > width) return std::nullopt;
    return n.e.idLength + width + *data;
  }

  bool Put(const HeadNode& n) {
    moved_[n.e.pos] = Here();
    if (auto v = edit_.voidLength.find(n.e.pos); n.e.id == ebml_id::kVoid && v != edit_.voidLength.end()) {
      if (v->second != 0) AppendVoid(out_, v->second);
      return true;
    }
    if (auto r = edit_.replaced.find(n.e.pos); r != edit_.replaced.end()) {
      out_.insert(out_.end(), r->second.begin(), r->second.end());
      return true;
    }
    if (!n.master) {
      out_.insert(out_.end(), head_.begin() + static_cast<std::ptrdiff_t>(n.e.pos),
                  head_.begin() + static_cast<std::ptrdiff_t>(n.e.End()));
      return true;
    }
    const std::optional<uint64_t> data = DataLength(n);
    if (!data) return false;
    const uint64_t start = out_.size();
    out_.insert(out_.end(), head_.begin() + static_cast<std::ptrdiff_t>(n.e.pos),
                head_.begin() + static_cast<std::ptrdiff_t>(n.e.SizePos()));
    const uint32_t width = WidthOf(n);
    out_.resize(out_.size() + width);
    StoreSizeField(out_.data() + out_.size() - width, *data, width);
    const uint64_t dataStart = out_.size();
    for (const HeadNode& child : n.children)
      if (!Put(child)) return false;
    if (edit_.appendTo == n.e.pos && !edit_.appended.empty()) {
      appendedPos_ = Here();
      out_.insert(out_.end(), edit_.appended.begin(), edit_.appended.end());
    }
    if (out_.size() - start != *Length(n)) return false;
    // A CRC-32 that held over the old data holds over the new.
    if (n.crcTrue) {
      const uint64_t crcData = dataStart + n.children.front().e.HeaderLength();
      const uint64_t covered = crcData + kCrcLength;
      StoreLE32(out_.data() + crcData, Crc32(out_.data() + covered, static_cast<size_t>(out_.size() - covered)));
    }
    return true;
  }

  Bytes& Out() { return out_; }
  uint64_t Here() const { return base_ + out_.size(); }
  uint64_t AppendedPos() const { return appendedPos_; }
  // Where the element that stood at `pos` stands now.
  std::optional<uint64_t> Moved(uint64_t pos) const {
    const auto it = moved_.find(pos);
    if (it == moved_.end()) return std::nullopt;
    return it->second;
  }

 private:
  uint32_t WidthOf(const HeadNode& n) const {
    const auto w = edit_.sizeWidth.find(n.e.pos);
    return w != edit_.sizeWidth.end() ? w->second : n.e.sizeLength;
  }
  std::optional<uint64_t> DataLength(const HeadNode& n) const {
    uint64_t total = edit_.appendTo == n.e.pos ? edit_.appended.size() : 0;
    for (const HeadNode& child : n.children) {
      const std::optional<uint64_t> length = Length(child);
      if (!length) return std::nullopt;
      total += *length;
    }
    return total;
  }

  const Bytes& head_;
  const HeadEdit& edit_;
  uint64_t base_;
  Bytes out_;
  std::map<uint64_t, uint64_t> moved_;
  uint64_t appendedPos_ = 0;
};

// Where the element a SeekHead entry names stands in the new layout; none
// where it cannot be followed: it names a SeekHead we cannot see (whose
// entries we could not update), or a place inside the head that is no
// element's start.
std::optional<uint64_t> Followed(const HeadModel& layout, const Writer& w, const SeekEntry& entry, uint64_t tailShift) {
  const uint64_t oldDataPos = layout.segment->DataPos();
  if (entry.position > UINT64_MAX - oldDataPos) return std::nullopt;
  const uint64_t target = oldDataPos + entry.position;
  if (entry.id == mkv_id::kSeekHead &&
      std::none_of(layout.seekHeads.begin(), layout.seekHeads.end(),
                   [target](const SeekHeadModel& s) { return s.element.pos == target; })) {
    return std::nullopt;
  }
  if (target >= layout.firstCluster->pos) return target + tailShift;
  return w.Moved(target);
}

// Makes the CRC-32 that begins the element at `pos` of `out` true again.
bool CrcMadeTrue(Bytes& out, uint64_t pos) {
  EbmlElement parent;
  EbmlElement crc;
  MemorySource bytes(out.data(), out.size());
  if (ReadElement(bytes, pos, out.size(), parent) != HeaderFit::Whole ||
      ReadElement(bytes, parent.DataPos(), out.size(), crc) != HeaderFit::Whole || crc.id != ebml_id::kCrc32 ||
      crc.size != kCrcLength || parent.End() > out.size()) {
    return false;
  }
  StoreLE32(out.data() + crc.DataPos(), Crc32(out.data() + crc.End(), static_cast<size_t>(parent.End() - crc.End())));
  return true;
}

// Points each SeekHead entry at where its element stands in the new layout,
// at the same width; a true CRC-32 of the SeekHead is made true again.
bool FollowSeekHeads(const HeadModel& layout, Writer& w, uint64_t base, uint64_t newDataPos, uint64_t tailShift) {
  if (!layout.SeekHeadsReadable()) return false;
  Bytes& out = w.Out();
  for (const SeekHeadModel& view : layout.seekHeads) {
    const std::optional<uint64_t> at = w.Moved(view.element.pos);
    if (!at) return false;
    bool changed = false;
    for (const SeekEntry& entry : view.entries) {
      const std::optional<uint64_t> now = Followed(layout, w, entry, tailShift);
      if (!now || *now < newDataPos) return false;
      const uint64_t position = *now - newDataPos;
      if (position == entry.position) continue;
      if (entry.width < kMaxWidth && position >> (8 * entry.width) != 0) return false;
      StoreBE(out.data() + (*at + (entry.valuePos - view.element.pos) - base), position, entry.width);
      changed = true;
    }
    if (changed && view.crcTrue && !CrcMadeTrue(out, *at - base)) return false;
  }
  return true;
}

// The leaves of a head in order, as (nesting, ID, bytes), leaving out what a
// layout may change: Voids, CRC-32s, SeekHeads' insides, Info's Duration.
struct Leaf {
  int depth;
  uint32_t id;
  Bytes bytes;
  bool operator==(const Leaf&) const = default;
};

void Leaves(const std::vector<HeadNode>& nodes, const Bytes& bytes, int depth, uint32_t parent,
            std::vector<Leaf>& out) {
  for (const HeadNode& n : nodes) {
    const uint32_t id = n.e.id;
    if (id == ebml_id::kVoid || id == ebml_id::kCrc32 || (parent == mkv_id::kInfo && id == mkv_id::kDuration)) continue;
    if (n.master) {
      out.push_back({depth, id, {}});
      Leaves(n.children, bytes, depth + 1, id, out);
      continue;
    }
    Leaf leaf{depth, id, {}};
    if (id != mkv_id::kSeekHead)
      leaf.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(n.e.DataPos()),
                        bytes.begin() + static_cast<std::ptrdiff_t>(n.e.End()));
    out.push_back(std::move(leaf));
  }
}

}  // namespace

void AppendVoid(std::vector<uint8_t>& out, uint64_t total) {
  for (uint32_t width = 1; width <= kMaxWidth && 1 + width <= total; ++width) {
    const uint64_t body = total - 1 - width;
    const uint32_t needed = SizeFieldWidth(body);
    if (needed == 0 || needed > width) continue;
    out.push_back(static_cast<uint8_t>(ebml_id::kVoid));
    out.resize(out.size() + width);
    StoreSizeField(out.data() + out.size() - width, body, width);
    out.resize(out.size() + static_cast<size_t>(body), 0);
    return;
  }
}

std::optional<std::vector<HeadNode>> HeadTree(const Bytes& head, const HeadModel& layout) {
  if (!layout.segment || !layout.firstCluster) return std::nullopt;
  return HeadTreeBetween(head, layout.segment->DataPos(), layout.firstCluster->pos);
}

std::optional<std::vector<HeadNode>> HeadTreeBetween(const Bytes& head, uint64_t from, uint64_t to) {
  if (to > head.size() || from > to) return std::nullopt;
  return Children(head, from, to);
}

std::optional<HeadLayout> LayOut(const Bytes& head, const HeadModel& layout, const std::vector<HeadNode>& tree,
                                 const HeadEdit& edit) {
  const EbmlElement& segment = *layout.segment;
  const uint64_t base = segment.SizePos();
  Writer w(head, edit, base);
  Bytes& out = w.Out();
  const uint32_t width = edit.segmentWidth.value_or(segment.sizeLength);
  if (width == 0 || width > kMaxWidth) return std::nullopt;
  out.resize(width);
  if (segment.unknownSize) {
    StoreSizeField(out.data(), (uint64_t{1} << (7 * width)) - 1, width);
  } else {
    // The Segment keeps its end: what its size field gives up, its data takes.
    const uint64_t size = segment.size + segment.sizeLength - width + edit.tailShift;
    if (segment.sizeLength < width || SizeFieldWidth(size) == 0 || SizeFieldWidth(size) > width) return std::nullopt;
    StoreSizeField(out.data(), size, width);
  }
  HeadLayout result;
  result.segmentDataPos = w.Here();
  for (const HeadNode& n : tree)
    if (!w.Length(n) || !w.Put(n)) return std::nullopt;
  out.insert(out.end(), edit.tail.begin(), edit.tail.end());
  if (!FollowSeekHeads(layout, w, base, result.segmentDataPos, edit.tailShift)) return std::nullopt;
  result.appendedPos = w.AppendedPos();
  result.bytes = std::move(out);
  return result;
}

bool SameContent(const std::vector<HeadNode>& before, const Bytes& beforeBytes, const std::vector<HeadNode>& after,
                 const Bytes& afterBytes) {
  std::vector<Leaf> was;
  std::vector<Leaf> now;
  Leaves(before, beforeBytes, 0, mkv_id::kSegment, was);
  Leaves(after, afterBytes, 0, mkv_id::kSegment, now);
  return was == now;
}
