// Where a file's Info keeps a CRC-32 and whether it is true, found by a walk
// of its own (EBML header, the Segment, its children up to Info, Info's first
// child) and a bitwise CRC, sharing no code with the tool.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Bitwise CRC-32 (IEEE), independent of the tool's table-driven one.
inline uint32_t BitwiseCrc32(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

struct InfoCrcSite {
  uint64_t payloadPos = 0;  // the CRC-32's 4 bytes, least significant first
  uint64_t coveredPos = 0;  // the rest of Info's data, which it covers
  uint64_t coveredEnd = 0;

  uint32_t Stored(const std::vector<uint8_t>& f) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | f[payloadPos + static_cast<uint64_t>(i)];
    return v;
  }
  uint32_t Computed(const std::vector<uint8_t>& f) const {
    return BitwiseCrc32(f.data() + coveredPos, coveredEnd - coveredPos);
  }
  bool True(const std::vector<uint8_t>& f) const { return coveredEnd <= f.size() && Stored(f) == Computed(f); }
};

// The CRC-32 that is Info's first child, or none.
inline std::optional<InfoCrcSite> FindInfoCrcSite(const std::vector<uint8_t>& f) {
  struct Head {
    uint32_t id = 0;
    uint64_t data = 0, size = 0;
    bool unknown = false;
  };
  const auto head = [&](uint64_t pos) -> std::optional<Head> {
    const auto width = [](uint8_t b) {
      int w = 1;
      while (w <= 8 && !(b & (0x80 >> (w - 1)))) ++w;
      return w;
    };
    if (pos >= f.size()) return std::nullopt;
    Head h;
    const int idWidth = width(f[pos]);
    if (idWidth > 4 || pos + static_cast<uint64_t>(idWidth) >= f.size()) return std::nullopt;
    for (int i = 0; i < idWidth; ++i) h.id = h.id << 8 | f[pos + static_cast<uint64_t>(i)];
    const uint64_t s = pos + static_cast<uint64_t>(idWidth);
    const int sizeWidth = width(f[s]);
    if (sizeWidth > 8 || s + static_cast<uint64_t>(sizeWidth) > f.size()) return std::nullopt;
    const uint8_t marker = static_cast<uint8_t>(0xFF >> sizeWidth);
    h.size = f[s] & marker;
    h.unknown = h.size == marker;
    for (int i = 1; i < sizeWidth; ++i) {
      h.size = h.size << 8 | f[s + static_cast<uint64_t>(i)];
      h.unknown = h.unknown && f[s + static_cast<uint64_t>(i)] == 0xFF;
    }
    h.data = s + static_cast<uint64_t>(sizeWidth);
    return h;
  };
  const auto ebml = head(0);
  if (!ebml || ebml->id != 0x1A45DFA3) return std::nullopt;
  const auto segment = head(ebml->data + ebml->size);
  if (!segment || segment->id != 0x18538067) return std::nullopt;
  for (uint64_t pos = segment->data; pos < f.size();) {
    const auto h = head(pos);
    if (!h || h->unknown) return std::nullopt;
    if (h->id == 0x1549A966) {  // Info
      const auto first = head(h->data);
      if (!first || first->id != 0xBF || first->size != 4) return std::nullopt;
      return InfoCrcSite{first->data, first->data + 4, h->data + h->size};
    }
    pos = h->data + h->size;
  }
  return std::nullopt;
}
