#include "ebml/ebml.h"

#include <cstring>

uint32_t GetVintLength(const uint8_t* p) {
  const uint8_t b = p[0];
  if (b == 0) return 0;
  uint32_t len = 1;
  for (uint8_t mask = 0x80; (b & mask) == 0; mask = static_cast<uint8_t>(mask >> 1)) ++len;
  return len;
}

uint64_t ReadVintValue(const uint8_t* p) {
  const uint32_t len = GetVintLength(p);
  uint8_t scratch[8] = {};
  std::memcpy(scratch, p, len);
  const uint8_t marker = static_cast<uint8_t>(0x80u >> (len == 0 ? 0 : len - 1));
  scratch[0] = static_cast<uint8_t>(scratch[0] - marker);  // wraps to 0x80 for a zero byte
  uint64_t value = 0;
  if (len == 0) {
    for (uint8_t byte : scratch) value = (value << 8) | byte;
    return value;
  }
  for (uint32_t i = 0; i < len; ++i) value = (value << 8) | scratch[i];
  return value;
}

uint32_t ReadElementId(const uint8_t* p) {
  const uint32_t length = GetVintLength(p);
  return length >= 1 && length <= 4 ? static_cast<uint32_t>(LoadBE(p, length)) : 0;
}

float ReadBEFloat32(const uint8_t* p) {
  const auto bits = static_cast<uint32_t>(LoadBE(p, 4));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double ReadBEFloat64(const uint8_t* p) {
  const uint64_t bits = LoadBE(p, 8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

bool IsUnknownSize(uint64_t size, int32_t sizeLength) {
  if (sizeLength < 1 || sizeLength > 8) return false;
  return size == (uint64_t{1} << (7 * sizeLength)) - 1;
}

uint64_t LoadBE(const uint8_t* p, uint32_t width) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < width; ++i) value = (value << 8) | p[i];
  return value;
}

void StoreBE(uint8_t* p, uint64_t value, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) p[width - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void StoreLE32(uint8_t* p, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t SizeFieldWidth(uint64_t size) {
  for (uint32_t width = 1; width <= 8; ++width) {
    // All ones would read as "unknown".
    if (size < (uint64_t{1} << (7 * width)) - 1) return width;
  }
  return 0;
}

void StoreSizeField(uint8_t* p, uint64_t size, uint32_t width) {
  StoreBE(p, size, width);
  p[0] = static_cast<uint8_t>(p[0] | (0x80u >> (width - 1)));
}

bool Holds4(const uint8_t* data, size_t size, const uint8_t (&pattern)[4]) {
  // By memchr: a read ahead may be tens of MiB.
  for (size_t i = 0; i + 4 <= size; ++i) {
    const void* hit = std::memchr(data + i, pattern[0], size - 3 - i);
    if (hit == nullptr) return false;
    i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    if (std::memcmp(data + i, pattern, 4) == 0) return true;
  }
  return false;
}
