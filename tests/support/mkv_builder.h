// Builds EBML bytes by hand for tests that need exact layouts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The ID's bytes as they stand in the file (marker kept).
inline Bytes IdBytes(uint32_t id) {
  Bytes out;
  bool started = false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto b = static_cast<uint8_t>(id >> shift);
    if (b != 0 || started || shift == 0) {
      out.push_back(b);
      started = true;
    }
  }
  return out;
}

// A size field of the given width (0: the shortest that fits).
inline Bytes SizeField(uint64_t size, int width = 0) {
  if (width == 0) {
    width = 1;
    while (width < 8 && size >= (uint64_t{1} << (7 * width)) - 1) ++width;
  }
  Bytes out(static_cast<size_t>(width));
  for (int i = width - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(size);
    size >>= 8;
  }
  out[0] = static_cast<uint8_t>(out[0] | (0x80u >> (width - 1)));
  return out;
}

inline Bytes UnknownSize(int width = 8) {
  Bytes out(static_cast<size_t>(width), 0xFF);
  out[0] = static_cast<uint8_t>(0xFFu >> (width - 1));
  return out;
}

inline Bytes Element(uint32_t id, const Bytes& payload, int sizeWidth = 0) {
  return Cat({IdBytes(id), SizeField(payload.size(), sizeWidth), payload});
}

inline Bytes UInt(uint32_t id, uint64_t value, int bytes = 0) {
  Bytes payload;
  if (bytes == 0) {
    do {
      payload.insert(payload.begin(), static_cast<uint8_t>(value));
      value >>= 8;
    } while (value != 0);
  } else {
    for (int i = 0; i < bytes; ++i) payload.insert(payload.begin(), static_cast<uint8_t>(value >> (8 * i)));
  }
  return Element(id, payload);
}

inline Bytes Float8(uint32_t id, double v) {
  uint64_t bits;
  __builtin_memcpy(&bits, &v, 8);
  Bytes payload;
  for (int i = 7; i >= 0; --i) payload.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return Element(id, payload);
}

inline Bytes Float4(uint32_t id, float v) {
  uint32_t bits;
  __builtin_memcpy(&bits, &v, 4);
  Bytes payload;
  for (int i = 3; i >= 0; --i) payload.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return Element(id, payload);
}

inline Bytes EbmlHeader(const std::string& docType = "matroska") {
  return Element(0x1A45DFA3,
                 Cat({UInt(0x4286, 1), UInt(0x42F7, 1), UInt(0x42F2, 4), UInt(0x42F3, 8),
                      Element(0x4282, Bytes(docType.begin(), docType.end())), UInt(0x4287, 4), UInt(0x4285, 2)}));
}

// A Void of exactly `total` bytes whose size field is `sizeWidth` bytes wide.
inline Bytes Void(size_t total, int sizeWidth = 1) {
  Bytes out = Cat({IdBytes(0xEC), SizeField(total - 1 - static_cast<size_t>(sizeWidth), sizeWidth)});
  out.resize(total, 0);
  return out;
}

// CRC-32 as Matroska uses it (IEEE, reflected), bit by bit.
inline uint32_t BuilderCrc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

// A master element whose first child is a CRC-32 over the other children,
// true or (when `stale`) off by one bit.
inline Bytes WithCrc(uint32_t id, const Bytes& children, int sizeWidth = 0, bool stale = false) {
  uint32_t crc = BuilderCrc32(children);
  if (stale) crc ^= 1;
  const Bytes crcPayload{static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                         static_cast<uint8_t>(crc >> 24)};
  return Element(id, Cat({Element(0xBF, crcPayload), children}), sizeWidth);
}

// One SeekHead entry: the element's ID and its position from the Segment's
// data start, in `width` bytes (0: as few as hold it).
inline Bytes Seek(uint32_t id, uint64_t position, int width = 0) {
  return Element(0x4DBB, Cat({Element(0x53AB, IdBytes(id)), UInt(0x53AC, position, width)}));
}

// A SimpleBlock on track 1 with the given relative timecode and `frame` bytes of data.
// Sized first and filled after: growing a 4-byte vector trips GCC 12's
// -Warray-bounds in an optimised build.
inline Bytes SimpleBlock(int16_t timecode, size_t frame = 4) {
  Bytes payload(4 + frame, 0x55);
  payload[0] = 0x81;
  payload[1] = static_cast<uint8_t>(static_cast<uint16_t>(timecode) >> 8);
  payload[2] = static_cast<uint8_t>(timecode);
  payload[3] = 0x80;
  return Element(0xA3, payload);
}

inline Bytes BlockGroup(int16_t timecode, size_t frame = 4) {
  Bytes block(4 + frame, 0x66);
  block[0] = 0x81;
  block[1] = static_cast<uint8_t>(static_cast<uint16_t>(timecode) >> 8);
  block[2] = static_cast<uint8_t>(timecode);
  block[3] = 0x00;
  return Element(0xA0, Element(0xA1, block));
}

inline Bytes Cluster(uint32_t timecode, std::initializer_list<Bytes> blocks) {
  Bytes payload = UInt(0xE7, timecode);
  for (const auto& b : blocks) payload.insert(payload.end(), b.begin(), b.end());
  return Element(0x1F43B675, payload);
}

inline Bytes Info(std::initializer_list<Bytes> children) { return Element(0x1549A966, Cat(children)); }

// EBML header + Segment (known size, or unknown when segmentSizeWidth < 0).
inline Bytes Matroska(const Bytes& segmentPayload, bool unknownSegmentSize = false) {
  Bytes seg = Cat(
      {IdBytes(0x18538067), unknownSegmentSize ? UnknownSize(8) : SizeField(segmentPayload.size(), 8), segmentPayload});
  return Cat({EbmlHeader(), seg});
}
