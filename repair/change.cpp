#include "repair/change.h"

#include "repair/write_check.h"

#include <algorithm>

#include "ebml/ebml.h"

namespace {

// Info's data after its CRC-32 as it stands, with `duration` put at `durationPos`.
std::optional<std::vector<uint8_t>> CoveredWith(FileRec* file, const InfoModel& info, uint64_t durationPos,
                                                const std::vector<uint8_t>& duration) {
  if (!info.crc) return std::nullopt;
  const uint64_t from = info.crc->End();
  const uint64_t to = info.element.End();
  if (to < from || durationPos < from || durationPos + duration.size() > to || to - from > kHeadLimit) {
    return std::nullopt;
  }
  std::vector<uint8_t> data(to - from);
  const auto length = static_cast<uint32_t>(data.size());
  if (ReadFileRecAt(file, from, data.data(), length) != length || file->readFailed) return std::nullopt;
  std::copy(duration.begin(), duration.end(), data.begin() + static_cast<std::ptrdiff_t>(durationPos - from));
  return data;
}

// The Duration's payload in `region`, which starts where the change's region does.
std::vector<uint8_t> DurationIn(const Change& change, const std::vector<uint8_t>& region) {
  if (change.durationPos < change.regionPos || change.durationPos - change.regionPos > region.size() ||
      region.size() - (change.durationPos - change.regionPos) < change.durationLength) {
    return {};
  }
  const auto at = region.begin() + static_cast<std::ptrdiff_t>(change.durationPos - change.regionPos);
  return {at, at + change.durationLength};
}

}  // namespace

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
    case RoomKind::None:
      break;
  }
  return "none";
}

std::vector<uint8_t> Change::OldDuration() const { return DurationIn(*this, oldBytes); }
std::vector<uint8_t> Change::NewDuration() const { return DurationIn(*this, newBytes); }

std::optional<Change> PlanRewrite(FileRec* file, const InfoModel& info, uint64_t durationPos,
                                  const std::vector<uint8_t>& duration, bool keepCrc) {
  Change change;
  change.kind = ChangeKind::Rewrite;
  change.regionPos = durationPos;
  change.durationPos = durationPos;
  change.durationLength = static_cast<uint32_t>(duration.size());
  uint64_t end = durationPos + duration.size();
  std::optional<std::vector<uint8_t>> covered;
  if (keepCrc) {
    covered = CoveredWith(file, info, durationPos, duration);
    if (!covered) return std::nullopt;
    change.crcPos = info.crc->DataPos();
    change.regionPos = std::min(change.crcPos, durationPos);
    end = std::max(end, change.crcPos + kCrcLength);
  }
  change.oldBytes.assign(end - change.regionPos, 0);
  const auto length = static_cast<uint32_t>(change.oldBytes.size());
  if (ReadFileRecAt(file, change.regionPos, change.oldBytes.data(), length) != length || file->readFailed) {
    return std::nullopt;
  }
  change.newBytes = change.oldBytes;
  std::copy(duration.begin(), duration.end(),
            change.newBytes.begin() + static_cast<std::ptrdiff_t>(durationPos - change.regionPos));
  if (covered) StoreLE32(&change.newBytes[change.crcPos - change.regionPos], Crc32(covered->data(), covered->size()));
  return change;
}

bool CrcTrueWith(FileRec* file, const InfoModel& info, uint64_t durationPos, const std::vector<uint8_t>& duration) {
  const std::optional<std::vector<uint8_t>> covered = CoveredWith(file, info, durationPos, duration);
  if (!covered || info.crc->size != kCrcLength) return false;
  uint8_t stored[kCrcLength] = {};
  return ReadFileRecAt(file, info.crc->DataPos(), stored, kCrcLength) == kCrcLength &&
         LoadLE32(stored) == Crc32(covered->data(), covered->size());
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
  return {{at, at + length}};
}

InfoRecord RecordOf(const Change& change) {
  InfoRecord record;
  record.DurationPos = change.durationPos;
  record.DurationByteLength = change.durationLength;
  if (change.kind == ChangeKind::Rewrite) {
    // The old Duration alone: Restore makes a kept CRC-32 true for it again.
    const std::vector<uint8_t> old = change.OldDuration();
    std::copy_n(old.begin(), std::min<size_t>(old.size(), sizeof record.DurationByte), record.DurationByte);
    return record;
  }
  // The whole changed region, before and after, and where the new Duration and
  // a kept Info CRC-32 lie in it: what Restore needs to know that it still stands.
  record.Version = info_layout::kVersionRegion;
  record.RegionPos = change.regionPos;
  record.OldBytes = change.oldBytes;
  record.NewBytes = change.newBytes;
  const uint64_t regionEnd = change.regionPos + change.oldBytes.size();
  if (change.crcPos >= change.regionPos && change.crcPos + 4 <= regionEnd) record.CrcPos = change.crcPos;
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
    return change;
  }
  change.kind = ChangeKind::Addition;
  change.regionPos = record.RegionPos;
  change.oldBytes = record.OldBytes;
  change.newBytes = record.NewBytes;
  change.crcPos = record.CrcPos;
  return change;
}

bool BacksUp(const InfoRecord& record, const Change& change) {
  // A rewrite of a Duration added earlier is backed up by the addition's record.
  if (change.kind == ChangeKind::Rewrite) {
    return record.DurationPos == change.durationPos && record.DurationByteLength == change.durationLength;
  }
  return record.Version == info_layout::kVersionRegion && record.RegionPos == change.regionPos &&
         record.OldBytes == change.oldBytes;
}

bool RegionHolds(FileRec* file, uint64_t pos, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> now(bytes.size());
  const auto length = static_cast<uint32_t>(now.size());
  return ReadFileRecAt(file, pos, now.data(), length) == length && now == bytes;
}

bool WriteRegion(FileRec* file, uint64_t pos, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& before,
                 const std::function<bool()>& holds, bool& changed, int& error) {
  const auto length = static_cast<uint32_t>(bytes.size());
  uint32_t written = 0;
  if (SeekFileRec(file, static_cast<int64_t>(pos), FILE_BEGIN) == pos) {
    written = WriteFileRec(file, bytes.data(), length);
  }
  error = file->error;
  changed = written > 0;
  bool complete = written == length && RegionHolds(file, pos, bytes) && holds();
  if (!complete && changed) changed = !PutBack(file, pos, before.data(), length);
  if (!FlushFileRec(file)) {
    if (error == 0) error = file->error;
    complete = false;
  }
  return complete;
}
