// Decoders for EBML numbers and IDs and fixed-width numbers on bytes already
// in memory. Pure functions: no I/O, no state, no bounds checks. The caller
// guarantees the bytes each one may read (see the comments). Element headers
// are read, and children walked, in walk.h alone.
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
constexpr uint32_t kDiscardPadding = 0x75A2;
constexpr uint32_t kCodecId = 0x86;
constexpr uint32_t kCodecPrivate = 0x63A2;
constexpr uint32_t kCodecDelay = 0x56AA;
constexpr uint32_t kAudio = 0xE1;
constexpr uint32_t kSamplingFrequency = 0xB5;
constexpr uint32_t kOutputSamplingFrequency = 0x78B5;
constexpr uint32_t kChannels = 0x9F;
constexpr uint32_t kBitDepth = 0x6264;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekId = 0x53AB;
constexpr uint32_t kSeekPosition = 0x53AC;
constexpr uint32_t kCuePoint = 0xBB;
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
uint32_t LoadLE32(const uint8_t* p);
void StoreLE32(uint8_t* p, uint32_t value);
// The narrowest size field (1 to 8 bytes) that holds `size` without reading as unknown; 0 when none does.
uint32_t SizeFieldWidth(uint64_t size);
// Writes `size` as a size field of `width` bytes.
void StoreSizeField(uint8_t* p, uint64_t size, uint32_t width);
