/*
 * Keeps a modification time as a 12-byte field of a backup record and decides when that time is
 * the one to leave on the video. SetTimeBeforeFix and TimeBeforeFix are two halves of one format
 * and must change together. TimeToLeave fetches the backup file's own time, lets
 * RecordedTimeToKeep judge it, and falls back to `now`.
 */
#include "repair/kept_time.h"

#include <cstdint>
#include <vector>

#include "fileio/filerec.h"
#include "fileio/filetime.h"

namespace {

constexpr size_t kSecondsLength = 8;
constexpr size_t kTimeLength = kSecondsLength + 4;
constexpr long kNanosecondsPerSecond = 1000000000;

bool NotOlder(const timespec& a, const timespec& b) {
  // Equal times count as not older, so a write in the same clock tick as the backup still
  // qualifies.
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

}  // namespace

void SetTimeBeforeFix(InfoRecord& record, const timespec& time) {
  std::vector<uint8_t> bytes(kTimeLength);
  // Going through int64_t keeps the sign: -1, a second before 1970, is stored as eight 0xFF bytes.
  const auto seconds = static_cast<uint64_t>(static_cast<int64_t>(time.tv_sec));
  const auto nanoseconds = static_cast<uint32_t>(time.tv_nsec);
  for (size_t i = 0; i < kSecondsLength; ++i) bytes[i] = static_cast<uint8_t>(seconds >> (8 * i));
  for (size_t i = 0; i < 4; ++i) bytes[kSecondsLength + i] = static_cast<uint8_t>(nanoseconds >> (8 * i));
  SetField(record, info_layout::kTagTimeBeforeFix, std::move(bytes));
}

std::optional<timespec> TimeBeforeFix(const InfoRecord& record) {
  const InfoField* field = FieldOf(record, info_layout::kTagTimeBeforeFix);
  // The exact length also keeps the fixed indexes below inside the field.
  if (field == nullptr || field->bytes.size() != kTimeLength) return std::nullopt;
  uint64_t seconds = 0;
  uint32_t nanoseconds = 0;
  // The lowest byte is stored first, so reading runs backwards: 10 27 and six zeros give 0x2710,
  // or 10000 seconds.
  for (size_t i = kSecondsLength; i-- > 0;) seconds = (seconds << 8) | field->bytes[i];
  for (size_t i = 4; i-- > 0;) nanoseconds = (nanoseconds << 8) | field->bytes[kSecondsLength + i];
  if (nanoseconds >= kNanosecondsPerSecond) return std::nullopt;
  timespec time{};
  time.tv_sec = static_cast<time_t>(static_cast<int64_t>(seconds));
  time.tv_nsec = static_cast<long>(nanoseconds);
  // The zero time means "leave the time" to the setter: never one to keep.
  if (time.tv_sec == 0 && time.tv_nsec == 0) return std::nullopt;
  return time;
}

bool BackupMadeAt(const std::string& infoPath, timespec* time) {
  ScopedFileRec rec;
  return OpenFileRec(rec.get(), infoPath, GENERIC_READ) && GetFileLastWriteTime(rec.get(), time);
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

timespec TimeToLeave(const InfoRecord& backup, const std::string& infoPath, const timespec& now) {
  timespec made{};
  if (!BackupMadeAt(infoPath, &made)) return now;
  return RecordedTimeToKeep(backup, made, now).value_or(now);
}

std::optional<timespec> RecordedTimeToKeep(const InfoRecord& backup, const timespec& backupMade, const timespec& now) {
  const std::optional<timespec> recorded = TimeBeforeFix(backup);
  // With a backup made at 500 s, a video time of 500 s or later yields the recorded time, and 499
  // s yields none.
  if (!recorded || !NotOlder(now, backupMade)) return std::nullopt;
  return recorded;
}
