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

uint64_t ReadElementHeader(ElementHeader& header, const uint8_t* p) {
  header.idLength = static_cast<int32_t>(GetVintLength(p));
  if (header.idLength >= 1 && header.idLength <= 4) header.id = ReadElementId(p);
  const uint8_t* q = p + header.idLength;
  header.sizeLength = static_cast<int32_t>(GetVintLength(q));
  header.size = ReadVintValue(q);
  const uint8_t* r = q + header.sizeLength;
  header.payloadIdLength = static_cast<int32_t>(GetVintLength(r));
  if (header.payloadIdLength >= 1 && header.payloadIdLength <= 4) header.payloadId = ReadElementId(r);
  header.totalLength = static_cast<uint64_t>(header.idLength) + static_cast<uint64_t>(header.sizeLength) + header.size;
  return header.totalLength;
}

int32_t ReadUIntValue(const uint8_t* p) {
  const uint8_t s = p[0];
  if ((s & 0x80) == 0) return -1;
  const uint32_t n = s - 0x80u;
  if (n > 8) return -1;
  uint64_t value = 0;
  for (uint32_t i = 0; i < n; ++i) value = (value << 8) | p[1 + i];
  if (value > 0xFFFFFFFFULL) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

uint32_t ReadBE16(const uint8_t* p) { return static_cast<uint32_t>(LoadBE(p, 2)); }
uint32_t ReadBE24(const uint8_t* p) { return static_cast<uint32_t>(LoadBE(p, 3)); }
uint32_t ReadBE32(const uint8_t* p) { return static_cast<uint32_t>(LoadBE(p, 4)); }

float ReadBEFloat32(const uint8_t* p) {
  const uint32_t bits = ReadBE32(p);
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

void SwapBytes32(uint32_t& v) { v = __builtin_bswap32(v); }
void SwapBytes64(uint64_t& v) { v = __builtin_bswap64(v); }

bool IsUnknownSize(uint64_t size, int32_t sizeLength) {
  if (sizeLength < 1 || sizeLength > 8) return false;
  return size == (uint64_t{1} << (7 * sizeLength)) - 1;
}

HeaderFit ReadHeader(const uint8_t* p, uint64_t available, Header& header) {
  header = Header{};
  if (available == 0) return HeaderFit::Cut;
  header.idLength = GetVintLength(p);
  header.size = kBadVintValue;
  if (header.idLength == 0) return HeaderFit::Whole;
  // The size field's first byte must be here to know the field's length.
  if (header.idLength >= available) return HeaderFit::Cut;
  header.id = ReadElementId(p);
  const uint8_t* field = p + header.idLength;
  header.sizeLength = GetVintLength(field);
  if (header.sizeLength == 0) return HeaderFit::Whole;
  if (header.idLength + header.sizeLength > available) return HeaderFit::Cut;
  header.size = ReadVintValue(field);
  header.unknownSize = IsUnknownSize(header.size, static_cast<int32_t>(header.sizeLength));
  return HeaderFit::Whole;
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
