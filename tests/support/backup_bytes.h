// A backup as a run with keep time writes it, read byte by byte: a version 1
// or 2 body whose version byte is raised by 2, then fields: tag 0x01 of 12
// bytes, the video's time before the fix (seconds, 8 bytes little-endian;
// nanoseconds, 4), and the binding to the file.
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
  if (bytes.size() < 24 || (bytes[11] != 3 && bytes[11] != 4)) return std::nullopt;
  const auto le = [&bytes](size_t at, size_t width) {
    uint64_t v = 0;
    for (size_t i = width; i-- > 0;) v = (v << 8) | bytes[at + i];
    return v;
  };
  // The body's length by its layout, then the fields in any order (the
  // binding to the file follows the time).
  const uint64_t length = le(20, 4);
  const uint64_t end = bytes[11] == 3 ? 24 + length : 44 + 2 * length;
  if (end > bytes.size()) return std::nullopt;
  std::optional<TimedBackup> b;
  for (uint64_t at = end; at + 5 <= bytes.size();) {
    const uint64_t n = le(at + 1, 4);
    if (at + 5 + n > bytes.size()) return std::nullopt;
    if (bytes[at] == 0x01 && n == 12) {
      b.emplace();
      b->time = {static_cast<time_t>(le(at + 5, 8)), static_cast<long>(le(at + 13, 4))};
    }
    at += 5 + n;
  }
  if (!b) return std::nullopt;
  b->body.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
  b->body[11] = static_cast<uint8_t>(bytes[11] - 2);
  return b;
}

// The body of a backup, whatever fields follow it.
inline std::vector<uint8_t> BackupBody(std::vector<uint8_t> bytes) {
  if (const std::optional<TimedBackup> b = SplitTimedBackup(bytes)) return b->body;
  if (bytes.size() < 24 || (bytes[11] != 3 && bytes[11] != 4)) return bytes;
  const uint64_t length =
      uint64_t{bytes[20]} | uint64_t{bytes[21]} << 8 | uint64_t{bytes[22]} << 16 | uint64_t{bytes[23]} << 24;
  const uint64_t end = bytes[11] == 3 ? 24 + length : 44 + 2 * length;
  if (end > bytes.size()) return bytes;
  bytes.resize(end);
  bytes[11] = static_cast<uint8_t>(bytes[11] - 2);
  return bytes;
}

// The backup as it is but for the time field: what a backup without the time
// holds (a run without keep time), its binding to the file kept.
inline std::vector<uint8_t> WithoutTime(const std::vector<uint8_t>& bytes) {
  const std::vector<uint8_t> body = BackupBody(bytes);
  if (body.size() == bytes.size()) return bytes;
  std::vector<uint8_t> fields;
  for (size_t at = body.size(); at + 5 <= bytes.size();) {
    const size_t n =
        size_t{bytes[at + 1]} | size_t{bytes[at + 2]} << 8 | size_t{bytes[at + 3]} << 16 | size_t{bytes[at + 4]} << 24;
    if (at + 5 + n > bytes.size()) return bytes;
    if (bytes[at] != 0x01)
      fields.insert(fields.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + 5 + n));
    at += 5 + n;
  }
  if (fields.empty()) return body;
  std::vector<uint8_t> out = body;
  out[11] = bytes[11];
  out.insert(out.end(), fields.begin(), fields.end());
  return out;
}
