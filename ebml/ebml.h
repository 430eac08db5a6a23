// Decoders for EBML numbers and IDs and fixed-width numbers on bytes already
// in memory. Pure functions: no I/O, no state, no bounds checks. The caller
// guarantees the bytes each one may read (see the comments). Element headers
// are read, and children walked, in walk.h alone.
#pragma once

#include <cstddef>
#include <cstdint>

// The IDs EBML itself defines; a document type's own (Matroska's:
// matroska/ids.h) live with it.
namespace ebml_id {
constexpr uint32_t kEbml = 0x1A45DFA3;
constexpr uint32_t kDocType = 0x4282;
constexpr uint32_t kVoid = 0xEC;
constexpr uint32_t kCrc32 = 0xBF;
}  // namespace ebml_id

// ReadVintValue of a zero first byte: carries any walk past its end.
constexpr uint64_t kBadVintValue = 0x8000000000000000ULL;

// Reads 1 byte. 0 for a zero byte, else 1 to 8.
uint32_t GetVintLength(const uint8_t* p);
// Reads GetVintLength bytes (up to 8).
uint64_t ReadVintValue(const uint8_t* p);
// Reads up to 4 bytes. IDs of 5 to 8 bytes, and a zero first byte, give 0.
uint32_t ReadElementId(const uint8_t* p);
float ReadBEFloat32(const uint8_t* p);
double ReadBEFloat64(const uint8_t* p);

// True when a size field of this length holds the all-ones "unknown size" value.
bool IsUnknownSize(uint64_t size, int32_t sizeLength);

// Fixed-width byte order, for every multi-byte number the tool reads or writes.
uint64_t LoadBE(const uint8_t* p, uint32_t width);
void StoreBE(uint8_t* p, uint64_t value, uint32_t width);
// Whether the four bytes `pattern` (an ID, say) begin anywhere in [data, data + size).
bool Holds4(const uint8_t* data, size_t size, const uint8_t (&pattern)[4]);
uint32_t LoadLE32(const uint8_t* p);
void StoreLE32(uint8_t* p, uint32_t value);
// The narrowest size field (1 to 8 bytes) that holds `size` without reading as unknown; 0 when none does.
uint32_t SizeFieldWidth(uint64_t size);
// Writes `size` as a size field of `width` bytes.
void StoreSizeField(uint8_t* p, uint64_t size, uint32_t width);
