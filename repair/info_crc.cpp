#include "repair/info_crc.h"

#include <array>
#include <vector>

#include "ebml/ebml.h"
#include "measure/measure.h"

namespace {

// Info is small; a larger one is not worth reading whole.
constexpr uint64_t kMaxCoveredSize = 16u << 20;

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

struct Element {
  uint32_t id = 0;
  uint64_t dataPos = 0;
  uint64_t size = 0;
  bool unknownSize = false;
};

bool ReadElementAt(FileRec* file, uint64_t pos, Element& e) {
  Header h;
  if (ReadHeaderAt(file, pos, h) != HeaderFit::Whole || h.id == 0 || h.sizeLength == 0) return false;
  e = {h.id, pos + h.Length(), h.size, h.unknownSize};
  return true;
}

uint32_t CoveredCrc(FileRec* file, const InfoCrc& crc, bool& ok) {
  std::vector<uint8_t> data(crc.coveredSize);
  ok = ReadFileRecAt(file, crc.coveredPos, data.data(), static_cast<uint32_t>(data.size())) == data.size();
  return Crc32(data.data(), data.size());
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
  const auto& table = CrcTable();
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

InfoCrc FindInfoCrc(FileRec* file, uint64_t pos) {
  InfoCrc none;
  Element h;
  // EBML header, then the Segment that holds pos.
  uint64_t at = 0;
  if (!ReadElementAt(file, at, h) || h.id != ebml_id::kEbml) return none;
  for (at = h.dataPos + h.size;; at = h.dataPos + h.size) {
    if (at >= file->size || !ReadElementAt(file, at, h)) return none;
    if (h.id == ebml_id::kSegment) break;
  }
  const uint64_t segmentEnd = h.unknownSize ? file->size : h.dataPos + h.size;
  for (at = h.dataPos; at < segmentEnd && at <= pos; at = h.dataPos + h.size) {
    if (!ReadElementAt(file, at, h) || h.unknownSize) return none;
    if (pos < h.dataPos || pos >= h.dataPos + h.size) continue;
    if (h.id != ebml_id::kInfo) return none;
    const uint64_t infoEnd = h.dataPos + h.size;
    Element first;
    if (!ReadElementAt(file, h.dataPos, first) || first.id != ebml_id::kCrc32 || first.size != 4) return none;
    InfoCrc crc;
    crc.crcPayloadPos = first.dataPos;
    crc.coveredPos = first.dataPos + 4;
    if (crc.coveredPos > infoEnd || infoEnd - crc.coveredPos > kMaxCoveredSize) return none;
    crc.coveredSize = infoEnd - crc.coveredPos;
    uint8_t stored[4] = {};
    if (ReadFileRecAt(file, crc.crcPayloadPos, stored, 4) != 4) return none;
    bool ok = false;
    const uint32_t now = CoveredCrc(file, crc, ok);
    const uint32_t was = LoadLE32(stored);
    // A checksum that was already wrong is left as the file had it.
    crc.present = ok && now == was;
    return crc.present ? crc : none;
  }
  return none;
}

int WriteInfoCrc(FileRec* file, const InfoCrc& crc) {
  if (!crc.present) return 0;
  bool ok = false;
  const uint32_t value = CoveredCrc(file, crc, ok);
  if (!ok) return 1;
  uint8_t bytes[4] = {};
  StoreLE32(bytes, value);
  if (SeekFileRec(file, static_cast<int64_t>(crc.crcPayloadPos), FILE_BEGIN) != crc.crcPayloadPos) return 1;
  return WriteFileRec(file, bytes, 4) == 4 ? 0 : 1;
}

bool FinishDurationWrite(FileRec* file, uint64_t pos, const uint8_t* oldBytes, uint32_t length, uint32_t written,
                         const InfoCrc& crc, bool& changed) {
  changed = written > 0;
  bool complete = written == length && WriteInfoCrc(file, crc) == 0;
  if (!complete && changed) {
    SeekFileRec(file, static_cast<int64_t>(pos), FILE_BEGIN);
    changed = !(WriteFileRec(file, oldBytes, length) == length && WriteInfoCrc(file, crc) == 0);
  }
  return FlushFileRec(file) == 0 && complete;
}
