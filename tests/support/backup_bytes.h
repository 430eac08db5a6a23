// A backup as a run with keep time writes it, read byte by byte: a version 1
// or 2 body whose version byte is raised by 2, then one field, tag 0x01 of 12
// bytes: the video's time before the fix (seconds, 8 bytes little-endian;
// nanoseconds, 4).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

struct TimedBackup {
  std::vector<uint8_t> body;  // with the body's own version byte
  timespec time{};
};

inline std::optional<TimedBackup> SplitTimedBackup(const std::vector<uint8_t>& bytes) {
  constexpr size_t kField = 1 + 4 + 12;
  if (bytes.size() < 24 + kField || (bytes[11] != 3 && bytes[11] != 4)) return std::nullopt;
  const size_t at = bytes.size() - kField;
  if (bytes[at] != 0x01 || bytes[at + 1] != 12 || bytes[at + 2] != 0 || bytes[at + 3] != 0 || bytes[at + 4] != 0) {
    return std::nullopt;
  }
  TimedBackup b;
  b.body.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  b.body[11] = static_cast<uint8_t>(bytes[11] - 2);
  uint64_t seconds = 0;
  uint32_t nanoseconds = 0;
  for (size_t i = 8; i-- > 0;) seconds = (seconds << 8) | bytes[at + 5 + i];
  for (size_t i = 4; i-- > 0;) nanoseconds = (nanoseconds << 8) | bytes[at + 13 + i];
  b.time = {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
  return b;
}

// The body of a backup, with or without the time.
inline std::vector<uint8_t> BackupBody(const std::vector<uint8_t>& bytes) {
  const std::optional<TimedBackup> b = SplitTimedBackup(bytes);
  return b ? b->body : bytes;
}
