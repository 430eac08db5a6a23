#include "repair/rooms.h"

#include <algorithm>
#include <limits>

#include "ebml/walk.h"
#include "matroska/head.h"
#include "repair/duration_value.h"
#include "repair/head_tree.h"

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

// The bytes of a new Duration element, and where its payload lies in them.
struct DurationElement {
  Bytes bytes;
  uint64_t payloadOffset = 0;
  uint32_t length = 0;
};

// Exactly `room` bytes holding a Duration; one byte left over widens its size
// field, two or more become a Void behind it.
std::optional<DurationElement> FillRoom(uint64_t room, double ticks) {
  DurationElement f;
  if (room >= kLongDurationLength) {
    f.length = 8;
  } else if (room >= kShortDurationLength) {
    f.length = 4;
  } else {
    return std::nullopt;
  }
  const uint64_t left = room - kDurationHeaderLength - f.length;
  AppendId(f.bytes, mkv_id::kDuration);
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

// A room being tried: the head as it would stand, and how its elements move.
struct Candidate {
  const Bytes* head = nullptr;  // the head as it stands
  RoomImage out;
  Shift shift;
  uint64_t segmentDataPos = 0;  // after the write
};

// Puts a rebuilt stretch of the head in place; false when it is not the same length.
bool Splice(Candidate& c, const Bytes& rebuilt, uint64_t from) {
  Bytes& image = c.out.image;
  if (from + rebuilt.size() > image.size()) return false;
  std::copy(rebuilt.begin(), rebuilt.end(), image.begin() + static_cast<std::ptrdiff_t>(from));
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
  StoreLE32(image.data() + crc.DataPos(),
            Crc32(image.data() + crc.End(), static_cast<size_t>(parent.End() - crc.End())));
  return true;
}

bool IsWalkedSeekHead(const HeadModel& layout, uint64_t pos) {
  return std::any_of(layout.seekHeads.begin(), layout.seekHeads.end(),
                     [pos](const SeekHeadModel& view) { return view.element.pos == pos; });
}

// Points every SeekHead entry at where its element now stands, in place and at
// the same width. `avoidFrom`..`avoidTo`: old positions no entry may name.
bool UpdateSeekHeads(const HeadModel& layout, Candidate& c, uint64_t avoidFrom, uint64_t avoidTo) {
  if (!layout.SeekHeadsReadable()) return false;
  const uint64_t dataPos = layout.segment->DataPos();
  for (const SeekHeadModel& view : layout.seekHeads) {
    bool changed = false;
    for (const SeekEntry& entry : view.entries) {
      if (entry.position > std::numeric_limits<uint64_t>::max() - dataPos) return false;
      const uint64_t target = dataPos + entry.position;
      // A SeekHead we cannot see may hold entries we cannot update.
      if (entry.id == mkv_id::kSeekHead && !IsWalkedSeekHead(layout, target)) return false;
      if (target >= avoidFrom && target < avoidTo) return false;
      const uint64_t position = c.shift.Map(target) - c.segmentDataPos;
      if (position == entry.position) continue;
      if (entry.width < kMaxSeekPositionLength && position >> (8 * entry.width) != 0) return false;
      StoreBE(c.out.image.data() + c.shift.Map(entry.valuePos), position, entry.width);
      changed = true;
    }
    if (changed && view.crcTrue &&
        !RecomputeCrc(c.out.image, c.shift.Map(view.element.pos), layout.firstCluster->pos)) {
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
      const uint64_t target = layout.segment->DataPos() + entry.position;
      bool found = std::any_of(layout.children.begin(), layout.children.end(),
                               [&](const EbmlElement& e) { return e.pos == target && e.id == entry.id; });
      found = found || (target == layout.firstCluster->pos && entry.id == mkv_id::kCluster);
      out.push_back(found);
    }
  }
  return out;
}

// Walks the new image again: one Duration holding the new value where planned,
// the same first Cluster, true CRC-32s kept true, SeekHead entries that named
// their element still naming it.
bool StillSound(const HeadModel& before, Candidate& c, double ticks) {
  RoomImage& out = c.out;
  const Expected<HeadModel, HeadFault> parsed = ParseHead(out.image.data(), out.image.size(), ParseMode::Strict);
  if (!parsed || !parsed->WholeForAWrite()) return false;
  const HeadModel& after = *parsed;
  if (after.firstCluster->pos != before.firstCluster->pos || after.info->durations != 1 || !after.info->duration)
    return false;
  const EbmlElement& d = *after.info->duration;
  uint8_t payload[8];
  NewDurationBytes(ticks, out.length, payload);
  if (d.DataPos() != out.payloadPos || d.size != out.length ||
      !std::equal(payload, payload + out.length, out.image.begin() + static_cast<std::ptrdiff_t>(out.payloadPos))) {
    return false;
  }
  if (before.info->crcTrue && !after.info->crcTrue) return false;
  // Nothing else the head says has changed: the tracks, and every element but the Voids moved or shrunk.
  if (after.tracks != before.tracks) return false;
  const std::optional<std::vector<HeadNode>> treeWas = HeadTree(*c.head, before);
  const std::optional<std::vector<HeadNode>> treeNow = HeadTree(out.image, after);
  if (!treeWas || !treeNow || !SameContent(*treeWas, *c.head, *treeNow, out.image)) return false;
  // Where Info's CRC-32 stands once written, for the record.
  if (before.info->crcTrue && after.info->crc) out.crcPos = after.info->crc->DataPos();
  if (!before.SeekHeadsReadable()) return true;  // only rooms 1 and 2, which leave SeekHeads alone
  if (!after.SeekHeadsReadable() || after.seekHeads.size() != before.seekHeads.size()) return false;
  for (size_t i = 0; i < before.seekHeads.size(); ++i)
    if (before.seekHeads[i].crcTrue && !after.seekHeads[i].crcTrue) return false;
  const std::vector<bool> was = ResolvedEntries(before);
  const std::vector<bool> now = ResolvedEntries(after);
  if (was.size() != now.size()) return false;
  for (size_t i = 0; i < was.size(); ++i)
    if (was[i] && !now[i]) return false;
  return true;
}

Candidate Start(const Bytes& head, const HeadModel& layout, RoomKind room) {
  Candidate c;
  c.head = &head;
  c.out.room.kind = room;
  c.out.image = head;
  c.segmentDataPos = layout.segment->DataPos();
  return c;
}

// Keeps Info's CRC-32 true where it was; Info now begins at `infoPos`.
bool Finish(const HeadModel& layout, Candidate& c, uint64_t infoPos, double ticks) {
  if (layout.info->crcTrue && !RecomputeCrc(c.out.image, infoPos, layout.firstCluster->pos)) return false;
  return StillSound(layout, c, ticks);
}

bool TryInfoVoid(const Bytes& head, const HeadModel& layout, double ticks, Candidate& out) {
  const EbmlElement* chosen = nullptr;
  for (const EbmlElement& e : layout.info->children)
    if (e.id == ebml_id::kVoid && e.Length() >= kLongDurationLength) {
      chosen = &e;
      break;
    }
  if (chosen == nullptr) {
    for (const EbmlElement& e : layout.info->children)
      if (e.id == ebml_id::kVoid && e.Length() >= kShortDurationLength) {
        chosen = &e;
        break;
      }
  }
  if (chosen == nullptr) return false;
  Candidate c = Start(head, layout, RoomKind::InfoVoid);
  const std::optional<DurationElement> f = FillRoom(chosen->Length(), ticks);
  if (!f || !Splice(c, f->bytes, chosen->pos)) return false;
  c.out.spanPos = chosen->pos;
  c.out.spanEnd = chosen->End();
  c.out.payloadPos = chosen->pos + f->payloadOffset;
  c.out.length = f->length;
  c.out.room.pos = chosen->pos;
  c.out.room.length = chosen->Length();
  if (!Finish(layout, c, layout.info->element.pos, ticks)) return false;
  out = std::move(c);
  return true;
}

bool TryInfoSizeField(const Bytes& head, const HeadModel& layout, double ticks, Candidate& out) {
  const EbmlElement& info = layout.info->element;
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
  const std::optional<DurationElement> f = FillRoom(room, ticks);
  if (!f) return false;
  Candidate c = Start(head, layout, RoomKind::InfoSizeField);
  Bytes rebuilt;
  AppendSizeField(rebuilt, info.size + room, m);
  AppendRange(rebuilt, head.data(), info.DataPos(), info.End());
  rebuilt.insert(rebuilt.end(), f->bytes.begin(), f->bytes.end());
  if (!Splice(c, rebuilt, info.SizePos())) return false;
  c.out.spanPos = info.SizePos();
  c.out.spanEnd = info.End();
  c.out.payloadPos = info.End() - room + f->payloadOffset;
  c.out.length = f->length;
  c.out.room.pos = info.SizePos();
  c.out.room.length = w;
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

bool TryTopVoidAt(const Bytes& head, const HeadModel& layout, const EbmlElement& v, double ticks, Candidate& out) {
  const EbmlElement& info = layout.info->element;
  const uint64_t take = TopVoidTake(v.Length());
  if (take == 0) return false;
  const uint32_t needed = SizeFieldWidth(info.size + take);
  if (needed == 0 || needed > info.sizeLength) return false;
  const std::optional<DurationElement> f = FillRoom(take, ticks);
  if (!f || f->bytes.size() != take) return false;

  Candidate c = Start(head, layout, RoomKind::TopVoid);
  Bytes grownInfoTail;  // Info's size field, children and the new Duration
  AppendSizeField(grownInfoTail, info.size + take, info.sizeLength);
  AppendRange(grownInfoTail, head.data(), info.DataPos(), info.End());
  grownInfoTail.insert(grownInfoTail.end(), f->bytes.begin(), f->bytes.end());
  Bytes rebuilt;
  uint64_t newInfoPos = info.pos;
  if (v.End() <= info.pos) {
    // Void, ..., Info  ->  smaller Void, ..., Info with the Duration at its end.
    if (v.Length() > take) AppendVoid(rebuilt, v.Length() - take);
    AppendRange(rebuilt, head.data(), v.End(), info.SizePos());
    rebuilt.insert(rebuilt.end(), grownInfoTail.begin(), grownInfoTail.end());
    c.out.spanPos = v.pos;
    c.out.spanEnd = info.End();
    c.shift = {v.End(), info.End(), take, true};
    newInfoPos = info.pos - take;
    c.out.payloadPos = info.End() - take + f->payloadOffset;
    if (!Splice(c, rebuilt, v.pos)) return false;
  } else if (v.pos >= info.End()) {
    // Info, ..., Void  ->  Info with the Duration at its end, ..., smaller Void.
    rebuilt = grownInfoTail;
    AppendRange(rebuilt, head.data(), info.End(), v.pos);
    if (v.Length() > take) AppendVoid(rebuilt, v.Length() - take);
    c.out.spanPos = info.SizePos();
    c.out.spanEnd = v.End();
    c.shift = {info.End(), v.pos, take, false};
    c.out.payloadPos = info.End() + f->payloadOffset;
    if (!Splice(c, rebuilt, info.SizePos())) return false;
  } else {
    return false;
  }
  if (c.out.spanEnd - c.out.spanPos != rebuilt.size()) return false;
  c.out.length = f->length;
  c.out.room.pos = v.pos;
  c.out.room.length = v.Length();
  if (!UpdateSeekHeads(layout, c, v.pos, v.End())) return false;
  if (!Finish(layout, c, newInfoPos, ticks)) return false;
  out = std::move(c);
  return true;
}

// Of the top-level Voids that work, the one that moves the fewest bytes.
bool TryTopVoid(const Bytes& head, const HeadModel& layout, double ticks, Candidate& out) {
  bool found = false;
  uint64_t fewest = 0;
  for (const EbmlElement& e : layout.children) {
    if (e.id != ebml_id::kVoid) continue;
    Candidate c;
    if (!TryTopVoidAt(head, layout, e, ticks, c)) continue;
    const uint64_t moved = c.shift.to - c.shift.from;
    if (found && moved >= fewest) continue;
    found = true;
    fewest = moved;
    out = std::move(c);
  }
  return found;
}

// Whether the head names Cues, or holds their ID anywhere: their positions,
// counted from the Segment's data start, would not follow a change of it.
bool MentionsCues(const Bytes& head, const HeadModel& layout) {
  for (const EbmlElement& e : layout.children)
    if (e.id == mkv_id::kCues) return true;
  for (const SeekHeadModel& view : layout.seekHeads)
    for (const SeekEntry& entry : view.entries)
      if (entry.id == mkv_id::kCues) return true;
  // Cues behind the Clusters cannot be reached by a walk over unknown-size
  // Clusters, so any occurrence of their ID in the head counts.
  uint8_t id[4];
  StoreBE(id, mkv_id::kCues, sizeof id);
  return Holds4(head.data(), head.size(), id);
}

bool TrySegmentSizeField(const Bytes& head, const HeadModel& layout, double ticks, bool cues, Candidate& out) {
  const EbmlElement& info = layout.info->element;
  if (!layout.segment->unknownSize || layout.segment->sizeLength != kLongUnknownWidth) return false;
  if (cues) return false;
  const uint32_t needed = SizeFieldWidth(info.size + kSegmentFieldRoom);
  if (needed == 0 || needed > info.sizeLength) return false;
  const std::optional<DurationElement> f = FillRoom(kSegmentFieldRoom, ticks);
  if (!f || f->bytes.size() != kSegmentFieldRoom) return false;

  Candidate c = Start(head, layout, RoomKind::SegmentSizeField);
  Bytes rebuilt{kShortUnknownSize};
  AppendRange(rebuilt, head.data(), layout.segment->DataPos(), info.SizePos());
  AppendSizeField(rebuilt, info.size + kSegmentFieldRoom, info.sizeLength);
  AppendRange(rebuilt, head.data(), info.DataPos(), info.End());
  rebuilt.insert(rebuilt.end(), f->bytes.begin(), f->bytes.end());
  if (!Splice(c, rebuilt, layout.segment->SizePos())) return false;
  c.out.spanPos = layout.segment->SizePos();
  c.out.spanEnd = info.End();
  if (c.out.spanEnd - c.out.spanPos != rebuilt.size()) return false;
  c.shift = {layout.segment->DataPos(), info.End(), kSegmentFieldRoom, true};
  c.segmentDataPos = layout.segment->DataPos() - kSegmentFieldRoom;
  c.out.payloadPos = info.End() - kSegmentFieldRoom + f->payloadOffset;
  c.out.length = f->length;
  c.out.room.pos = layout.segment->SizePos();
  c.out.room.length = kLongUnknownWidth;
  if (!UpdateSeekHeads(layout, c, 0, 0)) return false;
  if (!Finish(layout, c, info.pos - kSegmentFieldRoom, ticks)) return false;
  out = std::move(c);
  return true;
}

// Where bytes for a Duration can come from anywhere in the head: a Void (all
// of it, or all but 2 bytes or more, which stay a Void) or a size field wider
// than its value needs.
struct Source {
  enum Kind { Void, SizeField, SegmentField } kind = Void;
  uint64_t pos = 0;       // the Void, or the size field
  uint64_t length = 0;    // the Void's length, or the size field's width
  uint64_t spare = 0;     // the most it can give
  uint64_t node = 0;      // the element whose Void or size field it is
  uint64_t distance = 0;  // bytes between it and Info, which all move
  // What it gives of `wanted`: a Void never leaves a 1-byte stump.
  uint64_t Give(uint64_t wanted) const {
    uint64_t g = std::min(wanted, spare);
    if (kind == Void && g + 1 == length) --g;
    return g;
  }
};

// The largest Duration element a room writes: an 8-byte float with a 2-byte size field.
constexpr uint64_t kWidestDuration = kLongDurationLength + 1;

void CollectSources(const std::vector<HeadNode>& nodes, const EbmlElement& info, std::vector<Source>& out) {
  const auto distance = [&info](uint64_t pos) {
    if (pos >= info.pos && pos < info.End()) return uint64_t{0};
    return pos < info.pos ? info.pos - pos : pos - info.End();
  };
  for (const HeadNode& n : nodes) {
    if (n.e.id == ebml_id::kVoid) {
      out.push_back({Source::Void, n.e.pos, n.e.Length(), n.e.Length(), n.e.pos, distance(n.e.pos)});
      continue;
    }
    if (!n.master) continue;
    // Info grows by the Duration; every other master only gives.
    const uint64_t most = n.e.size + (n.e.pos == info.pos ? kWidestDuration : 0);
    const uint32_t needed = SizeFieldWidth(most);
    if (needed != 0 && needed < n.e.sizeLength)
      out.push_back({Source::SizeField, n.e.SizePos(), n.e.sizeLength, n.e.sizeLength - needed, n.e.pos,
                     distance(n.e.SizePos())});
    CollectSources(n.children, info, out);
  }
}

// The gives that make exactly `wanted` bytes: one source alone where one can,
// else the nearest ones together.
std::optional<std::vector<std::pair<const Source*, uint64_t>>> Gather(const std::vector<Source>& sources,
                                                                      uint64_t wanted, bool alone) {
  std::vector<std::pair<const Source*, uint64_t>> picks;
  uint64_t left = wanted;
  for (const Source& s : sources) {
    const uint64_t g = s.Give(left);
    if (g == 0 || (alone && g != wanted)) continue;
    picks.emplace_back(&s, g);
    left -= g;
    if (left == 0) return picks;
  }
  return std::nullopt;
}

bool TryGatheredFor(const Bytes& head, const HeadModel& layout, const std::vector<HeadNode>& tree,
                    const std::vector<std::pair<const Source*, uint64_t>>& picks, uint64_t take, double ticks,
                    Candidate& out) {
  const std::optional<DurationElement> f = FillRoom(take, ticks);
  if (!f || f->bytes.size() != take) return false;
  HeadEdit edit;
  edit.appendTo = layout.info->element.pos;
  edit.appended = f->bytes;
  uint64_t low = UINT64_MAX;
  uint64_t high = 0;
  for (const auto& [s, g] : picks) {
    if (s->kind == Source::Void) edit.voidLength[s->node] = s->length - g;
    if (s->kind == Source::SizeField) edit.sizeWidth[s->node] = static_cast<uint32_t>(s->length - g);
    if (s->kind == Source::SegmentField) edit.segmentWidth = static_cast<uint32_t>(s->length - g);
    low = std::min(low, s->pos);
    high = std::max(high, s->pos + s->length);
  }
  const std::optional<HeadLayout> laid = LayOut(head, layout, tree, edit);
  const uint64_t from = layout.segment->SizePos();
  if (!laid || laid->bytes.size() != layout.firstCluster->pos - from) return false;
  Candidate c =
      Start(head, layout,
            picks.size() == 1 && picks[0].first->kind == Source::Void ? RoomKind::HeadVoid : RoomKind::Gathered);
  if (!Splice(c, laid->bytes, from)) return false;
  c.out.payloadPos = laid->appendedPos + f->payloadOffset;
  c.out.length = f->length;
  c.out.spanPos = c.out.payloadPos;
  c.out.spanEnd = c.out.payloadPos + f->length;
  c.out.room.pos = low;
  c.out.room.length = high - low;
  if (!StillSound(layout, c, ticks)) return false;
  out = std::move(c);
  return true;
}

// Bytes gathered anywhere before the first Cluster: a Void at any depth (in
// Tracks, a TrackEntry, ...) alone, else Voids and over-wide size fields of
// Info, Tracks, a TrackEntry and the Segment together, nearest to Info
// first; Info takes the Duration at its end and what lies between moves.
bool TryGathered(const Bytes& head, const HeadModel& layout, double ticks, bool cues, Candidate& out) {
  const std::optional<std::vector<HeadNode>> tree = HeadTree(head, layout);
  if (!tree) return false;
  const EbmlElement& info = layout.info->element;
  std::vector<Source> sources;
  const EbmlElement& segment = *layout.segment;
  // The Segment's data moves: the Cues' positions, from its start, would not follow.
  if (!cues) {
    const uint32_t needed = segment.unknownSize ? 1 : SizeFieldWidth(segment.size + segment.sizeLength);
    if (needed != 0 && needed < segment.sizeLength)
      sources.push_back({Source::SegmentField, segment.SizePos(), segment.sizeLength, segment.sizeLength - needed,
                         segment.pos, info.pos - segment.SizePos()});
  }
  CollectSources(*tree, info, sources);
  std::stable_sort(sources.begin(), sources.end(),
                   [](const Source& a, const Source& b) { return a.distance < b.distance; });
  for (const uint64_t take : {kLongDurationLength, kShortDurationLength}) {
    for (const bool alone : {true, false}) {
      for (const uint64_t wanted : {take, take + 1}) {
        const auto picks = Gather(sources, wanted, alone);
        if (picks && TryGatheredFor(head, layout, *tree, *picks, wanted, ticks, out)) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::optional<RoomImage> FindRoom(const HeadModel& strict, const Bytes& head, double ticks, bool cuesRead) {
  Candidate c;
  const bool cues = cuesRead || MentionsCues(head, strict);
  if (!TryInfoVoid(head, strict, ticks, c) && !TryInfoSizeField(head, strict, ticks, c) &&
      !TryTopVoid(head, strict, ticks, c) && !TrySegmentSizeField(head, strict, ticks, cues, c) &&
      !TryGathered(head, strict, ticks, cues, c)) {
    return std::nullopt;
  }
  return std::move(c.out);
}

const char* RoomName(RoomKind room) {
  switch (room) {
    case RoomKind::InfoVoid:
      return "info_void";
    case RoomKind::InfoSizeField:
      return "info_size_field";
    case RoomKind::TopVoid:
      return "top_void";
    case RoomKind::SegmentSizeField:
      return "segment_size_field";
    case RoomKind::HeadVoid:
      return "head_void";
    case RoomKind::Gathered:
      return "gathered";
  }
  return "none";
}
