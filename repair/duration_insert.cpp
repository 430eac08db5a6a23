#include "repair/duration_insert.h"

#include <algorithm>
#include <limits>

#include "ebml/walk.h"
#include "matroska/head.h"
#include "repair/duration_value.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A Duration holding an 8-byte float: 2-byte ID + 1-byte size + 8.
constexpr uint64_t kLongDurationLength = 11;
// A Duration holding a 4-byte float: 2-byte ID + 1-byte size + 4.
constexpr uint64_t kShortDurationLength = 7;
// A Duration's ID and 1-byte size field; one more byte when the field is widened to 2.
constexpr uint64_t kDurationHeaderLength = 3;
constexpr uint32_t kWideSizeField = 2;
// The smallest Void: its 1-byte ID and a 1-byte size of 0.
constexpr uint64_t kMinVoidLength = 2;
// The Segment's unknown size written as 8 bytes (01 FF FF FF FF FF FF FF);
// the 1-byte form (FF) frees the other 7.
constexpr uint32_t kLongUnknownWidth = 8;
constexpr uint64_t kSegmentFieldRoom = kLongUnknownWidth - 1;
constexpr uint8_t kShortUnknownSize = 0xFF;
// IDs of 1 to 4 bytes, size fields and unsigned numbers of 1 to 8.
constexpr uint32_t kMaxIdLength = 4;
constexpr uint32_t kMaxSizeFieldWidth = 8;
// SeekPosition holds an unsigned number.
constexpr uint64_t kMaxSeekPositionLength = 8;

// The one element at `pos`, whole before `limit`, read as the head's children are.
bool ReadWhole(const uint8_t* img, uint64_t pos, uint64_t limit, EbmlElement& e) {
  MemorySource bytes(img, limit);
  ChildWalk walk(bytes, pos, limit, RulesFor(ParseMode::Strict, Master::Segment));
  return walk.Next(e);
}

void AppendId(Bytes& out, uint32_t id) {
  uint32_t width = 1;
  while (width < kMaxIdLength && (id >> (8 * width)) != 0) ++width;
  out.resize(out.size() + width);
  StoreBE(out.data() + out.size() - width, id, width);
}

void AppendSizeField(Bytes& out, uint64_t size, uint32_t width) {
  out.resize(out.size() + width);
  StoreSizeField(out.data() + out.size() - width, size, width);
}

void AppendRange(Bytes& out, const uint8_t* img, uint64_t from, uint64_t to) {
  out.insert(out.end(), img + from, img + to);
}

// A Void of exactly `total` (at least 2) bytes: the narrowest size field that
// holds what is left, then zeros.
void AppendVoid(Bytes& out, uint64_t total) {
  for (uint32_t width = 1; width <= kMaxSizeFieldWidth && 1 + width <= total; ++width) {
    const uint64_t body = total - 1 - width;
    const uint32_t needed = SizeFieldWidth(body);
    if (needed == 0 || needed > width) continue;
    AppendId(out, ebml_id::kVoid);
    AppendSizeField(out, body, width);
    out.resize(out.size() + body, 0);
    return;
  }
}

struct Filled {
  Bytes bytes;
  uint64_t payloadOffset = 0;
  uint32_t length = 0;  // 0: no room
};

// Exactly `room` bytes holding a Duration; one byte left over widens its size
// field, two or more become a Void behind it.
Filled FillRoom(uint64_t room, double ticks) {
  Filled f;
  if (room >= kLongDurationLength) {
    f.length = 8;
  } else if (room >= kShortDurationLength) {
    f.length = 4;
  } else {
    return f;
  }
  const uint64_t left = room - kDurationHeaderLength - f.length;
  AppendId(f.bytes, ebml_id::kDuration);
  AppendSizeField(f.bytes, f.length, left == 1 ? kWideSizeField : 1);
  f.payloadOffset = f.bytes.size();
  uint8_t payload[8];
  NewDurationBytes(ticks, f.length, payload);
  f.bytes.insert(f.bytes.end(), payload, payload + f.length);
  if (left >= kMinVoidLength) AppendVoid(f.bytes, left);
  return f;
}

// Old positions in [from, to) move by `by`; others stay.
struct Shift {
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t by = 0;
  bool towardStart = false;
  uint64_t Map(uint64_t pos) const {
    if (pos < from || pos >= to) return pos;
    return towardStart ? pos - by : pos + by;
  }
};

struct Candidate {
  RoomKind room = RoomKind::None;
  Bytes image;           // the head as it would stand after the write
  uint64_t spanPos = 0;  // the bytes this room rewrites by definition
  uint64_t spanEnd = 0;
  uint64_t payloadPos = 0;
  uint32_t length = 0;
  uint64_t roomPos = 0;
  uint64_t roomLength = 0;
  Shift shift;
  uint64_t segmentDataPos = 0;  // after the write
};

// Puts a rebuilt stretch of the head in place; false when it is not the same length.
bool Splice(Candidate& c, const Bytes& rebuilt, uint64_t from) {
  if (from + rebuilt.size() > c.image.size()) return false;
  std::copy(rebuilt.begin(), rebuilt.end(), c.image.begin() + static_cast<std::ptrdiff_t>(from));
  return true;
}

// Recomputes the CRC-32 that begins the element at `pos` of the new image.
bool RecomputeCrc(Bytes& image, uint64_t pos, uint64_t limit) {
  EbmlElement parent;
  EbmlElement crc;
  if (!ReadWhole(image.data(), pos, limit, parent) || !ReadWhole(image.data(), parent.DataPos(), parent.End(), crc) ||
      crc.id != ebml_id::kCrc32 || crc.size != kCrcLength) {
    return false;
  }
  StoreLE32(image.data() + crc.DataPos(), Crc32(image.data() + crc.End(), parent.End() - crc.End()));
  return true;
}

bool IsWalkedSeekHead(const HeadModel& layout, uint64_t pos) {
  for (const SeekHeadModel& view : layout.seekHeads)
    if (view.element.pos == pos) return true;
  return false;
}

// Points every SeekHead entry at where its element now stands, in place and at
// the same width. `avoidFrom`..`avoidTo`: old positions no entry may name.
bool UpdateSeekHeads(const HeadModel& layout, Candidate& c, uint64_t avoidFrom, uint64_t avoidTo) {
  if (!layout.seekHeadsReadable) return false;
  for (const SeekHeadModel& view : layout.seekHeads) {
    bool changed = false;
    for (const SeekEntry& entry : view.entries) {
      if (entry.position > std::numeric_limits<uint64_t>::max() - layout.segment.DataPos()) return false;
      const uint64_t target = layout.segment.DataPos() + entry.position;
      // A SeekHead we cannot see may hold entries we cannot update.
      if (entry.id == ebml_id::kSeekHead && !IsWalkedSeekHead(layout, target)) return false;
      if (target >= avoidFrom && target < avoidTo) return false;
      const uint64_t position = c.shift.Map(target) - c.segmentDataPos;
      if (position == entry.position) continue;
      if (entry.width < kMaxSeekPositionLength && position >> (8 * entry.width) != 0) return false;
      StoreBE(c.image.data() + c.shift.Map(entry.valuePos), position, entry.width);
      changed = true;
    }
    if (changed && view.crcTrue && !RecomputeCrc(c.image, c.shift.Map(view.element.pos), layout.firstClusterPos)) {
      return false;
    }
  }
  return true;
}

// Whether each SeekHead entry names the element that stands where it points.
std::vector<bool> ResolvedEntries(const HeadModel& layout) {
  std::vector<bool> out;
  for (const SeekHeadModel& view : layout.seekHeads) {
    for (const SeekEntry& entry : view.entries) {
      bool found = false;
      const uint64_t target = layout.segment.DataPos() + entry.position;
      for (const EbmlElement& e : layout.top) found = found || (e.pos == target && e.id == entry.id);
      found = found || (target == layout.firstClusterPos && entry.id == ebml_id::kCluster);
      out.push_back(found);
    }
  }
  return out;
}

// Walks the new image again: one Duration holding the new value where planned,
// the same first Cluster, true CRC-32s kept true, SeekHead entries that named
// their element still naming it.
bool StillSound(const HeadModel& before, const Candidate& c, double ticks) {
  const std::optional<HeadModel> parsed = ParseHead(c.image.data(), c.image.size());
  if (!parsed) return false;
  const HeadModel& after = *parsed;
  if (after.firstClusterPos != before.firstClusterPos || after.info.durations != 1 || !after.info.duration)
    return false;
  const EbmlElement& d = *after.info.duration;
  uint8_t payload[8];
  NewDurationBytes(ticks, c.length, payload);
  if (d.DataPos() != c.payloadPos || d.size != c.length ||
      !std::equal(payload, payload + c.length, c.image.begin() + static_cast<std::ptrdiff_t>(c.payloadPos))) {
    return false;
  }
  if (before.info.crcTrue && !after.info.crcTrue) return false;
  if (!before.seekHeadsReadable) return true;  // only rooms 1 and 2, which leave SeekHeads alone
  if (!after.seekHeadsReadable || after.seekHeads.size() != before.seekHeads.size()) return false;
  for (size_t i = 0; i < before.seekHeads.size(); ++i)
    if (before.seekHeads[i].crcTrue && !after.seekHeads[i].crcTrue) return false;
  const std::vector<bool> was = ResolvedEntries(before);
  const std::vector<bool> now = ResolvedEntries(after);
  if (was.size() != now.size()) return false;
  for (size_t i = 0; i < was.size(); ++i)
    if (was[i] && !now[i]) return false;
  return true;
}

Candidate Start(const uint8_t* head, uint64_t headLength, const HeadModel& layout, RoomKind room) {
  Candidate c;
  c.room = room;
  c.image.assign(head, head + headLength);
  c.segmentDataPos = layout.segment.DataPos();
  return c;
}

// Keeps Info's CRC-32 true where it was; Info now begins at `infoPos`.
bool Finish(const HeadModel& layout, Candidate& c, uint64_t infoPos, double ticks) {
  if (layout.info.crcTrue && !RecomputeCrc(c.image, infoPos, layout.firstClusterPos)) return false;
  return StillSound(layout, c, ticks);
}

bool TryInfoVoid(const uint8_t* head, uint64_t headLength, const HeadModel& layout, double ticks, Candidate& out) {
  const EbmlElement* chosen = nullptr;
  for (const EbmlElement& e : layout.info.children)
    if (e.id == ebml_id::kVoid && e.Length() >= kLongDurationLength) {
      chosen = &e;
      break;
    }
  if (chosen == nullptr) {
    for (const EbmlElement& e : layout.info.children)
      if (e.id == ebml_id::kVoid && e.Length() >= kShortDurationLength) {
        chosen = &e;
        break;
      }
  }
  if (chosen == nullptr) return false;
  Candidate c = Start(head, headLength, layout, RoomKind::InfoVoid);
  const Filled f = FillRoom(chosen->Length(), ticks);
  if (f.length == 0 || !Splice(c, f.bytes, chosen->pos)) return false;
  c.spanPos = chosen->pos;
  c.spanEnd = chosen->End();
  c.payloadPos = chosen->pos + f.payloadOffset;
  c.length = f.length;
  c.roomPos = chosen->pos;
  c.roomLength = chosen->Length();
  if (!Finish(layout, c, layout.info.element.pos, ticks)) return false;
  out = std::move(c);
  return true;
}

bool TryInfoSizeField(const uint8_t* head, uint64_t headLength, const HeadModel& layout, double ticks, Candidate& out) {
  const EbmlElement& info = layout.info.element;
  const uint32_t w = info.sizeLength;
  uint32_t m = 0;
  for (uint32_t width = 1; width < w; ++width) {
    const uint32_t needed = SizeFieldWidth(info.size + (w - width));
    if (needed != 0 && needed <= width) {
      m = width;
      break;
    }
  }
  if (m == 0) return false;
  const uint64_t room = w - m;
  const Filled f = FillRoom(room, ticks);
  if (f.length == 0) return false;
  Candidate c = Start(head, headLength, layout, RoomKind::InfoSizeField);
  Bytes rebuilt;
  AppendSizeField(rebuilt, info.size + room, m);
  AppendRange(rebuilt, head, info.DataPos(), info.End());
  rebuilt.insert(rebuilt.end(), f.bytes.begin(), f.bytes.end());
  if (!Splice(c, rebuilt, info.SizePos())) return false;
  c.spanPos = info.SizePos();
  c.spanEnd = info.End();
  c.payloadPos = info.End() - room + f.payloadOffset;
  c.length = f.length;
  c.roomPos = info.SizePos();
  c.roomLength = w;
  if (!Finish(layout, c, info.pos, ticks)) return false;
  out = std::move(c);
  return true;
}

// The Duration's length for a top-level Void of `v` bytes: what is left must
// be nothing or a Void of its own.
uint64_t TopVoidTake(uint64_t v) {
  if (v == kLongDurationLength || v >= kLongDurationLength + kMinVoidLength) return kLongDurationLength;
  if (v == kLongDurationLength + 1) return v;
  if (v == kShortDurationLength || v >= kShortDurationLength + kMinVoidLength) return kShortDurationLength;
  if (v == kShortDurationLength + 1) return v;
  return 0;
}

bool TryTopVoidAt(const uint8_t* head, uint64_t headLength, const HeadModel& layout, const EbmlElement& v, double ticks,
                  Candidate& out) {
  const EbmlElement& info = layout.info.element;
  const uint64_t take = TopVoidTake(v.Length());
  if (take == 0) return false;
  const uint32_t needed = SizeFieldWidth(info.size + take);
  if (needed == 0 || needed > info.sizeLength) return false;
  const Filled f = FillRoom(take, ticks);
  if (f.length == 0 || f.bytes.size() != take) return false;

  Candidate c = Start(head, headLength, layout, RoomKind::TopVoid);
  Bytes grownInfoTail;  // Info's size field, children and the new Duration
  AppendSizeField(grownInfoTail, info.size + take, info.sizeLength);
  AppendRange(grownInfoTail, head, info.DataPos(), info.End());
  grownInfoTail.insert(grownInfoTail.end(), f.bytes.begin(), f.bytes.end());
  Bytes rebuilt;
  uint64_t newInfoPos = info.pos;
  if (v.End() <= info.pos) {
    // Void, ..., Info  ->  smaller Void, ..., Info with the Duration at its end.
    if (v.Length() > take) AppendVoid(rebuilt, v.Length() - take);
    AppendRange(rebuilt, head, v.End(), info.SizePos());
    rebuilt.insert(rebuilt.end(), grownInfoTail.begin(), grownInfoTail.end());
    c.spanPos = v.pos;
    c.spanEnd = info.End();
    c.shift = {v.End(), info.End(), take, true};
    newInfoPos = info.pos - take;
    c.payloadPos = info.End() - take + f.payloadOffset;
    if (!Splice(c, rebuilt, v.pos)) return false;
  } else if (v.pos >= info.End()) {
    // Info, ..., Void  ->  Info with the Duration at its end, ..., smaller Void.
    rebuilt = grownInfoTail;
    AppendRange(rebuilt, head, info.End(), v.pos);
    if (v.Length() > take) AppendVoid(rebuilt, v.Length() - take);
    c.spanPos = info.SizePos();
    c.spanEnd = v.End();
    c.shift = {info.End(), v.pos, take, false};
    c.payloadPos = info.End() + f.payloadOffset;
    if (!Splice(c, rebuilt, info.SizePos())) return false;
  } else {
    return false;
  }
  if (c.spanEnd - c.spanPos != rebuilt.size()) return false;
  c.length = f.length;
  c.roomPos = v.pos;
  c.roomLength = v.Length();
  if (!UpdateSeekHeads(layout, c, v.pos, v.End())) return false;
  if (!Finish(layout, c, newInfoPos, ticks)) return false;
  out = std::move(c);
  return true;
}

// Of the top-level Voids that work, the one that moves the fewest bytes.
bool TryTopVoid(const uint8_t* head, uint64_t headLength, const HeadModel& layout, double ticks, Candidate& out) {
  bool found = false;
  uint64_t fewest = 0;
  for (const EbmlElement& e : layout.top) {
    if (e.id != ebml_id::kVoid) continue;
    Candidate c;
    if (!TryTopVoidAt(head, headLength, layout, e, ticks, c)) continue;
    const uint64_t moved = c.shift.to - c.shift.from;
    if (found && moved >= fewest) continue;
    found = true;
    fewest = moved;
    out = std::move(c);
  }
  return found;
}

bool MentionsCues(const uint8_t* head, uint64_t headLength, const HeadModel& layout) {
  for (const EbmlElement& e : layout.top)
    if (e.id == ebml_id::kCues) return true;
  for (const SeekHeadModel& view : layout.seekHeads)
    for (const SeekEntry& entry : view.entries)
      if (entry.id == ebml_id::kCues) return true;
  // Cues behind the Clusters cannot be reached by a walk over unknown-size
  // Clusters, so any occurrence of their ID in the head counts.
  uint8_t id[4];
  StoreBE(id, ebml_id::kCues, sizeof id);
  for (uint64_t i = 0; i + sizeof id <= headLength; ++i)
    if (std::equal(id, id + sizeof id, head + i)) return true;
  return false;
}

bool TrySegmentSizeField(const uint8_t* head, uint64_t headLength, const HeadModel& layout, double ticks,
                         Candidate& out) {
  const EbmlElement& info = layout.info.element;
  if (!layout.segment.unknownSize || layout.segment.sizeLength != kLongUnknownWidth) return false;
  if (MentionsCues(head, headLength, layout)) return false;
  const uint32_t needed = SizeFieldWidth(info.size + kSegmentFieldRoom);
  if (needed == 0 || needed > info.sizeLength) return false;
  const Filled f = FillRoom(kSegmentFieldRoom, ticks);
  if (f.length == 0 || f.bytes.size() != kSegmentFieldRoom) return false;

  Candidate c = Start(head, headLength, layout, RoomKind::SegmentSizeField);
  Bytes rebuilt{kShortUnknownSize};
  AppendRange(rebuilt, head, layout.segment.DataPos(), info.SizePos());
  AppendSizeField(rebuilt, info.size + kSegmentFieldRoom, info.sizeLength);
  AppendRange(rebuilt, head, info.DataPos(), info.End());
  rebuilt.insert(rebuilt.end(), f.bytes.begin(), f.bytes.end());
  if (!Splice(c, rebuilt, layout.segment.SizePos())) return false;
  c.spanPos = layout.segment.SizePos();
  c.spanEnd = info.End();
  if (c.spanEnd - c.spanPos != rebuilt.size()) return false;
  c.shift = {layout.segment.DataPos(), info.End(), kSegmentFieldRoom, true};
  c.segmentDataPos = layout.segment.DataPos() - kSegmentFieldRoom;
  c.payloadPos = info.End() - kSegmentFieldRoom + f.payloadOffset;
  c.length = f.length;
  c.roomPos = layout.segment.SizePos();
  c.roomLength = kLongUnknownWidth;
  if (!UpdateSeekHeads(layout, c, 0, 0)) return false;
  if (!Finish(layout, c, info.pos - kSegmentFieldRoom, ticks)) return false;
  out = std::move(c);
  return true;
}

}  // namespace

Change PlanDurationInsert(const uint8_t* head, uint64_t headLength, uint64_t fileSize, double ticks) {
  if (head == nullptr) return {};
  const std::optional<HeadModel> model = ParseHead(head, headLength);
  return model ? PlanDurationInsert(*model, head, headLength, fileSize, ticks) : Change{};
}

Change PlanDurationInsert(const HeadModel& layout, const uint8_t* head, uint64_t headLength, uint64_t fileSize,
                          double ticks) {
  if (head == nullptr || ticks == 0 || headLength > fileSize || layout.info.durations != 0) return {};

  Candidate c;
  if (!TryInfoVoid(head, headLength, layout, ticks, c) && !TryInfoSizeField(head, headLength, layout, ticks, c) &&
      !TryTopVoid(head, headLength, layout, ticks, c) && !TrySegmentSizeField(head, headLength, layout, ticks, c)) {
    return {};
  }

  // The region: the room's own bytes and every other byte that differs.
  uint64_t first = c.spanPos;
  uint64_t end = c.spanEnd;
  for (uint64_t i = 0; i < headLength; ++i) {
    if (head[i] == c.image[i]) continue;
    first = std::min(first, i);
    end = std::max(end, i + 1);
  }
  if (end > layout.firstClusterPos) return {};

  Change plan;
  plan.kind = ChangeKind::Addition;
  plan.room = c.room;
  plan.regionPos = first;
  plan.oldBytes.assign(head + first, head + end);
  plan.newBytes.assign(c.image.begin() + static_cast<std::ptrdiff_t>(first),
                       c.image.begin() + static_cast<std::ptrdiff_t>(end));
  plan.durationPos = c.payloadPos;
  plan.durationLength = c.length;
  plan.roomPos = c.roomPos;
  plan.roomLength = c.roomLength;
  // Where Info's kept CRC-32 stands once written, for the record.
  const std::optional<HeadModel> after = ParseHead(c.image.data(), c.image.size());
  if (!after) return {};
  if (layout.info.crcTrue && after->info.crc) plan.crcPos = after->info.crc->DataPos();
  return plan;
}
