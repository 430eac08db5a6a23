#include "repair/change.h"

#include <algorithm>

#include "ebml/ebml.h"
#include "repair/duration_value.h"
#include "repair/rooms.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The Duration's payload in `region`, which starts where the change's region does.
Bytes DurationIn(const Change& change, const Bytes& region) {
  if (change.durationPos < change.regionPos || change.durationPos - change.regionPos > region.size() ||
      region.size() - (change.durationPos - change.regionPos) < change.durationLength) {
    return {};
  }
  const auto at = region.begin() + static_cast<std::ptrdiff_t>(change.durationPos - change.regionPos);
  return {at, at + static_cast<std::ptrdiff_t>(change.durationLength)};
}

// The file's bytes [from, end), read through `source`; none when they are not all there.
std::optional<Bytes> ReadSpan(ByteSource& source, uint64_t size, uint64_t from, uint64_t end) {
  if (end > size || from > end || end - from > UINT32_MAX) return std::nullopt;
  Bytes out(static_cast<size_t>(end - from));
  const auto length = static_cast<uint32_t>(out.size());
  if (length != 0 && (source.Read(from, out.data(), length) != length || source.Failed())) return std::nullopt;
  return out;
}

// Where the bytes a change to `end` relies on start: the head from the start,
// or an Info far into the file alone.
uint64_t ReliedFrom(uint64_t infoPos, uint64_t end) { return end <= kHeadLimit ? 0 : infoPos; }

// The one place a change is made: from the bytes before (`before`, from
// `from`) and after (`after`), the region is `span` and every other byte that differs.
Plan MakePlan(ChangeKind kind, uint64_t from, Bytes before, const Bytes& after, uint64_t spanPos, uint64_t spanEnd,
              uint64_t durationPos, uint32_t durationLength, std::optional<uint64_t> crcPos, std::optional<Room> room) {
  uint64_t first = spanPos;
  uint64_t end = spanEnd;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    first = std::min(first, from + i);
    end = std::max(end, from + i + 1);
  }
  const auto at = [from](const Bytes& b, uint64_t pos) { return b.begin() + static_cast<std::ptrdiff_t>(pos - from); };
  Plan plan;
  Change& c = plan.change;
  c.kind = kind;
  c.regionPos = first;
  c.oldBytes.assign(at(before, first), at(before, end));
  c.newBytes.assign(at(after, first), at(after, end));
  c.durationPos = durationPos;
  c.durationLength = durationLength;
  c.crcPos = crcPos;
  c.room = room;
  plan.reliedPos = from;
  plan.relied = std::move(before);
  return plan;
}

// The rewrite of the Duration in `info` to `payload`: the bytes up to Info's
// end as they are, the payload put in, and Info's CRC-32 made true for it
// when `keepCrc`, or given the bytes `putCrc` (Restore's, as they were).
Expected<Plan, PlanFault> Rewrite(const InfoModel& info, ByteSource& source, uint64_t size, uint64_t durationPos,
                                  const Bytes& payload, bool keepCrc, const std::optional<CrcBefore>& putCrc) {
  const uint64_t durationEnd = durationPos + payload.size();
  const uint64_t from = ReliedFrom(info.element.pos, info.element.End());
  std::optional<Bytes> before = ReadSpan(source, size, from, info.element.End());
  if (!before || durationPos < from || durationEnd > from + before->size()) return {std::nullopt, PlanFault::Unread};
  Bytes after = *before;
  const auto at = [&after, from](uint64_t pos) { return after.begin() + static_cast<std::ptrdiff_t>(pos - from); };
  std::copy(payload.begin(), payload.end(), at(durationPos));
  uint64_t spanPos = durationPos;
  uint64_t spanEnd = durationEnd;
  std::optional<uint64_t> crcPos;
  // The CRC-32 as it stands, for the record.
  std::optional<CrcBefore> crcBefore;
  if (info.crc && info.crc->size == kCrcLength && info.crc->DataPos() >= from &&
      info.crc->End() <= from + before->size()) {
    crcBefore = CrcBefore{.pos = info.crc->DataPos(), .bytes = {}};
    std::copy_n(before->begin() + static_cast<std::ptrdiff_t>(info.crc->DataPos() - from), kCrcLength,
                crcBefore->bytes.begin());
  }
  if (putCrc) {
    if (!crcBefore || crcBefore->pos != putCrc->pos) return {std::nullopt, PlanFault::NotThere};
    crcPos = putCrc->pos;
    std::copy(putCrc->bytes.begin(), putCrc->bytes.end(), at(putCrc->pos));
    spanPos = std::min(spanPos, putCrc->pos);
    spanEnd = std::max(spanEnd, putCrc->pos + kCrcLength);
  } else if (keepCrc) {
    // The CRC-32 covers Info's data after it, the Duration among them.
    if (!info.crc || durationPos < info.crc->End() || info.element.End() - info.crc->End() > kHeadLimit)
      return {std::nullopt, PlanFault::Unread};
    const EbmlElement& crc = *info.crc;
    crcPos = crc.DataPos();
    StoreLE32(&*at(crc.DataPos()), Crc32(&*at(crc.End()), static_cast<size_t>(info.element.End() - crc.End())));
    spanPos = std::min(spanPos, crc.DataPos());
    spanEnd = std::max(spanEnd, crc.End());
  }
  Plan plan = MakePlan(ChangeKind::Rewrite, from, std::move(*before), after, spanPos, spanEnd, durationPos,
                       static_cast<uint32_t>(payload.size()), crcPos, std::nullopt);
  plan.change.crcBefore = crcBefore;
  return {std::move(plan)};
}

// A new Duration where Info holds none, in the room the head offers: nothing
// unless every byte it must look at or change lies in the head before the
// first Cluster.
Expected<Plan, PlanFault> Add(const HeadModel& strict, ByteSource& source, uint64_t size, double ticks, bool cuesRead) {
  if (!strict.WholeForAWrite() || strict.info->durations != 0 || ticks == 0) return {std::nullopt, PlanFault::NoRoom};
  const uint64_t firstCluster = strict.firstCluster->pos;
  // The head: a short file whole; of a long one, what lies before the first
  // Cluster's data (where the Cues ID lies in the rest, `cuesRead` says).
  const uint64_t headLength = size <= kHeadLimit ? size : std::min(kHeadLimit, strict.firstCluster->DataPos());
  std::optional<Bytes> before = Bytes(static_cast<size_t>(headLength));
  before->resize(source.Read(0, before->data(), static_cast<uint32_t>(before->size())));
  if (source.Failed()) return {std::nullopt, PlanFault::Unread};
  if (strict.firstCluster->DataPos() > before->size()) return {std::nullopt, PlanFault::NoRoom};
  const std::optional<RoomImage> room = FindRoom(strict, *before, ticks, cuesRead);
  if (!room) return {std::nullopt, PlanFault::NoRoom};
  // Nothing from the first Cluster on may differ: the image there is the head as read.
  if (!std::equal(before->begin() + static_cast<std::ptrdiff_t>(firstCluster), before->end(),
                  room->image.begin() + static_cast<std::ptrdiff_t>(firstCluster)) ||
      room->spanEnd > firstCluster) {
    return {std::nullopt, PlanFault::NoRoom};
  }
  before->resize(static_cast<size_t>(firstCluster));
  return {MakePlan(ChangeKind::Addition, 0, std::move(*before), room->image, room->spanPos, room->spanEnd,
                   room->payloadPos, room->length, room->crcPos, room->room)};
}

// Puts `bytes` back at `pos` in one write; tried a second time when the first
// attempt fails, since a half-undone write is the worst state. True when they
// stand whole.
bool PutBack(FileRec* file, uint64_t pos, const uint8_t* bytes, uint32_t length) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (SeekFileRec(file, static_cast<int64_t>(pos), FILE_BEGIN) == pos &&
        WriteFileRec(file, bytes, length) == length) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<uint8_t> Change::OldDuration() const { return DurationIn(*this, oldBytes); }
std::vector<uint8_t> Change::NewDuration() const { return DurationIn(*this, newBytes); }

std::vector<uint8_t> Plan::Changed() const {
  Bytes out = relied;
  if (change.regionPos >= reliedPos && change.RegionEnd() <= reliedPos + out.size() &&
      change.newBytes.size() == change.oldBytes.size()) {
    std::copy(change.newBytes.begin(), change.newBytes.end(),
              out.begin() + static_cast<std::ptrdiff_t>(change.regionPos - reliedPos));
  }
  return out;
}

Expected<Plan, PlanFault> PlanChange(const HeadModel& strict, ByteSource& source, uint64_t size,
                                     const PlanRequest& request) {
  if (request.info == nullptr) return Add(strict, source, size, request.target.ticks, request.cuesRead);
  if (!request.info->HoldsDurationAt(request.durationPos, request.durationLength))
    return {std::nullopt, PlanFault::NotThere};
  Bytes payload;
  if (request.target.payload) {
    payload = *request.target.payload;
  } else {
    uint8_t value[8] = {};
    NewDurationBytes(request.target.ticks, request.durationLength, value);
    payload.assign(value, value + request.durationLength);
  }
  return Rewrite(*request.info, source, size, request.durationPos, payload, request.keepCrc, std::nullopt);
}

Expected<Plan, PlanFault> UndoOf(const Change& recorded, const HeadModel& now, ByteSource& source, uint64_t size,
                                 bool crashed) {
  if (recorded.kind == ChangeKind::Rewrite) {
    const InfoModel* info = now.info ? &*now.info : nullptr;
    if (!info || !info->HoldsDurationAt(recorded.durationPos, recorded.durationLength))
      return {std::nullopt, PlanFault::NotThere};
    // The CRC-32 as the record saw it before the fix, where it still stands
    // there; a record of an older release makes a true one true again.
    const bool put = recorded.crcBefore && info->crc && info->crc->DataPos() == recorded.crcBefore->pos;
    return Rewrite(*info, source, size, recorded.durationPos, recorded.OldDuration(),
                   !put && (info->crcTrue || crashed), put ? recorded.crcBefore : std::nullopt);
  }
  // An addition's region as it stands now, put back as it was.
  const uint64_t from = ReliedFrom(recorded.regionPos, recorded.RegionEnd());
  std::optional<Bytes> before = ReadSpan(source, size, from, recorded.RegionEnd());
  if (!before) return {std::nullopt, PlanFault::Unread};
  Bytes after = *before;
  std::copy(recorded.oldBytes.begin(), recorded.oldBytes.end(),
            after.begin() + static_cast<std::ptrdiff_t>(recorded.regionPos - from));
  return {MakePlan(ChangeKind::Addition, from, std::move(*before), after, recorded.regionPos, recorded.RegionEnd(),
                   recorded.durationPos, recorded.durationLength, recorded.crcPos, std::nullopt)};
}

bool StillStands(const Change& c, const HeadModel* now, ByteSource& source, uint64_t size) {
  if (c.kind == ChangeKind::Addition) {
    const std::optional<Bytes> region = ReadSpan(source, size, c.regionPos, c.RegionEnd());
    if (!region) return false;
    if (*region == c.oldBytes) return true;  // already the original
    const auto inside = [](uint64_t at, uint64_t from, uint64_t count) { return at >= from && at - from < count; };
    for (size_t i = 0; i < region->size(); ++i) {
      const uint64_t at = c.regionPos + i;
      if (inside(at, c.durationPos, c.durationLength) || (c.crcPos && inside(at, *c.crcPos, kCrcLength))) continue;
      if ((*region)[i] != c.newBytes[i]) return false;
    }
  }
  return now && now->info && now->info->HoldsDurationAt(c.durationPos, c.durationLength);
}

bool CrcTrueWith(ByteSource& source, const InfoModel& info, uint64_t durationPos,
                 const std::vector<uint8_t>& duration) {
  if (!info.crc || info.crc->size != kCrcLength) return false;
  const uint64_t from = info.crc->End();
  const uint64_t to = info.element.End();
  if (to < from || durationPos < from || durationPos + duration.size() > to || to - from > kHeadLimit) return false;
  Bytes covered(static_cast<size_t>(to - from));
  uint8_t stored[kCrcLength] = {};
  const auto length = static_cast<uint32_t>(covered.size());
  if (source.Read(from, covered.data(), length) != length || source.Failed() ||
      source.Read(info.crc->DataPos(), stored, kCrcLength) != kCrcLength) {
    return false;
  }
  std::copy(duration.begin(), duration.end(), covered.begin() + static_cast<std::ptrdiff_t>(durationPos - from));
  return LoadLE32(stored) == Crc32(covered.data(), covered.size());
}

std::vector<std::vector<uint8_t>> RecordedDurations(const InfoRecord& record) {
  const uint32_t length = record.DurationByteLength;
  if (record.Version != info_layout::kVersionRegion) {
    return {{record.DurationByte, record.DurationByte + std::min<uint32_t>(length, 8)}};
  }
  if (record.DurationPos < record.RegionPos ||
      record.DurationPos - record.RegionPos + length > record.NewBytes.size()) {
    return {};
  }
  const auto at = record.NewBytes.begin() + static_cast<std::ptrdiff_t>(record.DurationPos - record.RegionPos);
  return {{at, at + static_cast<std::ptrdiff_t>(length)}};
}

InfoRecord RecordOf(const Change& change) {
  InfoRecord record;
  record.DurationPos = change.durationPos;
  record.DurationByteLength = change.durationLength;
  if (change.kind == ChangeKind::Rewrite) {
    // The old Duration, and Info's CRC-32 as it was: Restore puts both back.
    const Bytes old = change.OldDuration();
    std::copy_n(old.begin(), std::min<size_t>(old.size(), sizeof record.DurationByte), record.DurationByte);
    if (change.crcBefore) {
      Bytes field(8 + kCrcLength);
      for (size_t i = 0; i < 8; ++i) field[i] = static_cast<uint8_t>(change.crcBefore->pos >> (8 * i));
      std::copy(change.crcBefore->bytes.begin(), change.crcBefore->bytes.end(), field.begin() + 8);
      SetField(record, info_layout::kTagCrcBefore, std::move(field));
    }
    return record;
  }
  // The whole changed region, before and after, and where the new Duration and
  // a kept Info CRC-32 lie in it: what Restore needs to know that it still stands.
  record.Version = info_layout::kVersionRegion;
  record.RegionPos = change.regionPos;
  record.OldBytes = change.oldBytes;
  record.NewBytes = change.newBytes;
  if (change.crcPos && *change.crcPos >= change.regionPos && *change.crcPos + kCrcLength <= change.RegionEnd())
    record.CrcPos = *change.crcPos;
  return record;
}

Change ChangeOf(const InfoRecord& record) {
  Change change;
  change.durationPos = record.DurationPos;
  change.durationLength = record.DurationByteLength;
  if (record.Version != info_layout::kVersionRegion) {
    change.kind = ChangeKind::Rewrite;
    change.regionPos = record.DurationPos;
    change.oldBytes.assign(record.DurationByte, record.DurationByte + record.DurationByteLength);
    if (const InfoField* crc = FieldOf(record, info_layout::kTagCrcBefore);
        crc && crc->bytes.size() == 8 + kCrcLength) {
      CrcBefore before;
      for (size_t i = 8; i-- > 0;) before.pos = (before.pos << 8) | crc->bytes[i];
      std::copy(crc->bytes.begin() + 8, crc->bytes.end(), before.bytes.begin());
      change.crcBefore = before;
    }
    return change;
  }
  change.kind = ChangeKind::Addition;
  change.regionPos = record.RegionPos;
  change.oldBytes = record.OldBytes;
  change.newBytes = record.NewBytes;
  if (record.CrcPos != 0) change.crcPos = record.CrcPos;
  return change;
}

bool BacksUpDurationAt(const InfoRecord& record, uint64_t durationPos, uint32_t durationLength) {
  // A rewrite of a Duration added earlier is backed up by the addition's record.
  return record.DurationPos == durationPos && record.DurationByteLength == durationLength;
}

bool BacksUp(const InfoRecord& record, const Change& change) {
  if (change.kind == ChangeKind::Rewrite) return BacksUpDurationAt(record, change.durationPos, change.durationLength);
  return record.Version == info_layout::kVersionRegion && record.RegionPos == change.regionPos &&
         record.OldBytes == change.oldBytes;
}

bool RegionHolds(FileRec* file, uint64_t pos, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> now(bytes.size());
  const auto length = static_cast<uint32_t>(now.size());
  return ReadFileRecAt(file, pos, now.data(), length) == length && now == bytes;
}

Written WritePlan(FileRec* file, const Plan& plan) {
  const Change& c = plan.change;
  const auto length = static_cast<uint32_t>(c.newBytes.size());
  uint32_t written = 0;
  if (SeekFileRec(file, static_cast<int64_t>(c.regionPos), FILE_BEGIN) == c.regionPos) {
    written = WriteFileRec(file, c.newBytes.data(), length);
  }
  Written out{.complete = false, .changed = written > 0, .error = file->error};
  // Read back from the start of what the plan relied on: the region, and Info
  // around it, as meant.
  out.complete = written == length && RegionHolds(file, plan.reliedPos, plan.Changed());
  if (!out.complete && out.changed) out.changed = !PutBack(file, c.regionPos, c.oldBytes.data(), length);
  if (!FlushFileRec(file)) {
    if (out.error == 0) out.error = file->error;
    out.complete = false;
  }
  return out;
}
