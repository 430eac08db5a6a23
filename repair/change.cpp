#include "repair/change.h"

#include "repair/write_check.h"

InfoRecord RecordOf(const Change& change) {
  InfoRecord record;
  record.DurationPos = change.durationPos;
  record.DurationByteLength = change.durationLength;
  if (change.kind == ChangeKind::Rewrite) {
    std::copy(change.oldBytes.begin(), change.oldBytes.end(), record.DurationByte);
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
                 const InfoCrc& crc, const std::function<bool()>& holds, bool& changed, int& error) {
  const auto length = static_cast<uint32_t>(bytes.size());
  uint32_t written = 0;
  if (SeekFileRec(file, static_cast<int64_t>(pos), FILE_BEGIN) == pos) {
    written = WriteFileRec(file, bytes.data(), length);
  }
  error = file->error;
  changed = written > 0;
  bool complete = written == length && WriteInfoCrc(file, crc) == 0 && RegionHolds(file, pos, bytes) && holds();
  if (!complete && changed) changed = !PutBack(file, pos, before.data(), length, crc);
  if (FlushFileRec(file) != 0) {
    if (error == 0) error = file->error;
    complete = false;
  }
  return complete;
}
