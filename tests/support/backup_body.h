// A backup's record body (version 1 or 2), the fields that bind it to its
// file taken off: what the checks of the saved bytes compare.
#pragma once

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> BackupBody(std::vector<uint8_t> bytes) {
  if (bytes.size() < 24 || (bytes[11] != 3 && bytes[11] != 4)) return bytes;
  const uint64_t length =
      uint64_t{bytes[20]} | uint64_t{bytes[21]} << 8 | uint64_t{bytes[22]} << 16 | uint64_t{bytes[23]} << 24;
  const uint64_t end = bytes[11] == 3 ? 24 + length : 44 + 2 * length;
  if (end > bytes.size()) return bytes;
  bytes.resize(end);
  bytes[11] = static_cast<uint8_t>(bytes[11] - 2);
  return bytes;
}
