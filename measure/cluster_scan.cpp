#include <cstring>

#include "ebml/ebml.h"
#include "measure/format.h"
#include "measure/measure.h"

namespace {

// Enough for a BlockGroup whose Block follows a BlockDuration or ReferenceBlock,
// each with wide size fields.
constexpr uint32_t kMaxHeader = 64;

// The bytes of one element's header. Usually the 16-byte window is enough; a
// header with wide size fields gets one more read of the element's first bytes.
struct HeaderBytes {
  FileRec* file;
  uint64_t elementPos;
  uint8_t bytes[kMaxHeader + 8] = {};  // zeros behind the bytes read
  uint32_t got = 0;

  // True when byte count `needed` of the element lies in what was read.
  bool Have(uint32_t needed) {
    if (needed <= got) return true;
    if (got < 16 || needed > kMaxHeader) return false;  // end of file, or past any real header
    std::memset(bytes, 0, sizeof bytes);
    got = ReadFileRecAt(file, elementPos, bytes, kMaxHeader);
    return needed <= got;
  }
};

// Offset of a block's timecode from its track number, or 0 when it cannot be read
// from this element: the header runs past the bytes read or past the block's own end.
uint32_t TimecodeOffset(HeaderBytes& h, uint32_t trackAt, uint64_t blockDataEnd) {
  if (!h.Have(trackAt + 1)) return 0;
  const uint32_t at = trackAt + GetVintLength(h.bytes + trackAt);
  if (at + 2 > blockDataEnd || !h.Have(at + 2)) return 0;
  return at;
}

}  // namespace

void ScanLastCluster(WindowSurface& ui, FileRec* file, uint64_t start, uint32_t& clusterTimecode,
                     int32_t& blockGroupTimecode, int32_t& simpleBlockTimecode, BlocksMet& met) {
  uint64_t pos = start;
  while (pos < file->size) {
    HeaderBytes h{file, pos};
    h.got = ReadFileRecAt(file, pos, h.bytes, 16);
    // Only a header that lies wholly inside the bytes read is decoded; a zero
    // byte (no length marker) ends the walk as its huge size would.
    if (h.got == 0) break;
    const uint32_t idLength = GetVintLength(h.bytes);
    if (idLength == 0 || !h.Have(idLength + 1)) break;
    const uint32_t sizeLength = GetVintLength(h.bytes + idLength);
    if (sizeLength == 0 || !h.Have(idLength + sizeLength)) break;
    ElementHeader header{};
    ReadElementHeader(header, h.bytes);
    const uint32_t dataAt = idLength + sizeLength;
    const uint64_t dataEnd = dataAt + header.size;  // offset from the element's first byte
    pos += dataAt;

    if (header.id == ebml_id::kVoid) {
      Trace(" ********** EC ********** \n");
      break;
    }
    bool enter = false;
    if (header.id == ebml_id::kSimpleBlock) {
      if (const uint32_t at = TimecodeOffset(h, dataAt, dataEnd)) {
        simpleBlockTimecode = static_cast<int16_t>(ReadBE16(h.bytes + at));
        met.simpleBlock = true;
      }
    } else if (header.id == ebml_id::kBlockGroup) {
      // The Block is not always the first child: GStreamer puts BlockDuration first.
      uint32_t at = dataAt;
      while (h.Have(at + 1)) {
        const uint32_t childIdLength = GetVintLength(h.bytes + at);
        if (childIdLength == 0 || childIdLength > 4 || !h.Have(at + childIdLength + 1)) break;
        const uint32_t sizeAt = at + childIdLength;
        const uint32_t childSizeLength = GetVintLength(h.bytes + sizeAt);
        if (childSizeLength == 0 || !h.Have(sizeAt + childSizeLength)) break;
        if (ReadElementId(h.bytes + at) == ebml_id::kBlock) {
          if (const uint32_t tc = TimecodeOffset(h, sizeAt + childSizeLength, dataEnd)) {
            blockGroupTimecode = static_cast<int16_t>(ReadBE16(h.bytes + tc));
            met.blockGroup = true;
          }
          break;
        }
        const uint64_t next = sizeAt + childSizeLength + ReadVintValue(h.bytes + sizeAt);
        if (next >= dataEnd || next >= kMaxHeader) break;
        at = static_cast<uint32_t>(next);
      }
    } else if (header.id == ebml_id::kTimecode) {
      if (header.size <= 8 && h.Have(static_cast<uint32_t>(dataEnd))) {
        clusterTimecode = static_cast<uint32_t>(ReadUIntValue(h.bytes + idLength));
      }
    } else if (header.id == ebml_id::kCluster && IsUnknownSize(header.size, header.sizeLength)) {
      // Live writers leave every Cluster open: its blocks follow, so walk into it.
      enter = true;
      clusterTimecode = 0;
      blockGroupTimecode = 0;
      simpleBlockTimecode = 0;
      met = BlocksMet{};
    }
    if (!enter) pos += header.size;
    ui.ProcessMessages();
    ui.ShowProgress(ProgressPercent(file));
  }
}
