// Decoders for EBML numbers, IDs and element headers on bytes already in memory.
// Pure functions: no I/O, no state, no bounds checks. The caller guarantees the
// bytes each one may read (see the comments), padding with zeros where needed.
#pragma once

#include <cstdint>

namespace ebml_id {
constexpr uint32_t kEbml = 0x1A45DFA3;
constexpr uint32_t kDocType = 0x4282;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kChapters = 0x1043A770;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kCues = 0x1C53BB6B;
constexpr uint32_t kTimecodeScale = 0x2AD7B1;
constexpr uint32_t kDuration = 0x4489;
constexpr uint32_t kTimecode = 0xE7;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kVoid = 0xEC;
constexpr uint32_t kCrc32 = 0xBF;
constexpr uint32_t kBlockDuration = 0x9B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kDefaultDuration = 0x23E383;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekId = 0x53AB;
constexpr uint32_t kSeekPosition = 0x53AC;
constexpr uint32_t kCuePoint = 0xBB;
}  // namespace ebml_id

// ReadVintValue of a zero first byte: carries any walk past its end.
constexpr uint64_t kBadVintValue = 0x8000000000000000ULL;

struct ElementHeader {
  uint32_t id;
  int32_t idLength;
  int32_t sizeLength;
  uint64_t size;
  uint32_t payloadId;
  int32_t payloadIdLength;
  uint64_t totalLength;
};

// Reads 1 byte. 0 for a zero byte, else 1 to 8.
uint32_t GetVintLength(const uint8_t* p);
// Reads GetVintLength bytes (up to 8).
uint64_t ReadVintValue(const uint8_t* p);
// Reads up to 4 bytes. IDs of 5 to 8 bytes, and a zero first byte, give 0.
uint32_t ReadElementId(const uint8_t* p);
// Reads up to 16 bytes (20 when the ID announces 5 to 8 bytes).
uint64_t ReadElementHeader(ElementHeader& header, const uint8_t* p);
// p points at the size byte of an unsigned-integer element. Reads up to 9 bytes.
// -1 (all bits set) for a size field longer than one byte, a payload longer
// than 8 bytes, or a value that does not fit 32 bits.
int32_t ReadUIntValue(const uint8_t* p);

uint32_t ReadBE16(const uint8_t* p);
uint32_t ReadBE24(const uint8_t* p);
uint32_t ReadBE32(const uint8_t* p);
float ReadBEFloat32(const uint8_t* p);
double ReadBEFloat64(const uint8_t* p);
void SwapBytes32(uint32_t& v);
void SwapBytes64(uint64_t& v);

// True when a size field of this length holds the all-ones "unknown size" value.
bool IsUnknownSize(uint64_t size, int32_t sizeLength);

// One element's header decoded from bytes that were actually read. Nothing is
// decoded past `available`: a header whose ID or size field runs past it is Cut.
// A first byte of 0 reads as ID 0 with no size field (size kBadVintValue), and
// an ID byte followed by a 0 size byte as that ID with no size field; both are
// Whole, since no further byte could change them.
enum class HeaderFit { Whole, Cut };
struct Header {
  uint32_t id = 0;          // 0: first byte 0, or an ID of 5 to 8 bytes
  uint32_t idLength = 0;    // 0 to 8
  uint32_t sizeLength = 0;  // 0 (no length marker) to 8
  uint64_t size = 0;        // kBadVintValue when sizeLength is 0
  bool unknownSize = false;
  uint32_t Length() const { return idLength + sizeLength; }  // the payload's offset
};
HeaderFit ReadHeader(const uint8_t* p, uint64_t available, Header& header);

// Fixed-width byte order, for every multi-byte number the tool reads or writes.
uint64_t LoadBE(const uint8_t* p, uint32_t width);
void StoreBE(uint8_t* p, uint64_t value, uint32_t width);
uint32_t LoadLE32(const uint8_t* p);
void StoreLE32(uint8_t* p, uint32_t value);
// The narrowest size field (1 to 8 bytes) that holds `size` without reading as unknown; 0 when none does.
uint32_t SizeFieldWidth(uint64_t size);
// Writes `size` as a size field of `width` bytes.
void StoreSizeField(uint8_t* p, uint64_t size, uint32_t width);
