#include "repair/info_crc.h"

#include <algorithm>
#include <array>
#include <vector>

#include "ebml/walk.h"
#include "measure/file_source.h"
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

InfoCrc InfoCrcAt(FileRec* file, uint64_t infoDataPos, uint64_t infoSize) {
  InfoCrc none;
  const uint64_t infoEnd = infoDataPos + infoSize;
  FileSource bytes(file);
  ChildWalk walk(bytes, infoDataPos, infoEnd, WalkRules{.keepOverflow = true});
  EbmlElement first;
  if (!walk.Next(first) || first.id != ebml_id::kCrc32 || first.size != 4) return none;
  InfoCrc crc;
  crc.infoDataPos = infoDataPos;
  crc.infoSize = infoSize;
  crc.crcPayloadPos = first.DataPos();
  crc.coveredPos = first.End();
  if (crc.coveredPos > infoEnd || infoEnd > file->size || infoEnd - crc.coveredPos > kMaxCoveredSize) return none;
  crc.coveredSize = infoEnd - crc.coveredPos;
  uint8_t stored[4] = {};
  if (ReadFileRecAt(file, crc.crcPayloadPos, stored, 4) != 4) return none;
  bool ok = false;
  const uint32_t now = CoveredCrc(file, crc, ok);
  // A checksum that was already wrong is left as the file had it.
  crc.present = ok && now == LoadLE32(stored);
  return crc.present ? crc : none;
}

InfoCrc FindInfoCrc(FileRec* file, uint64_t pos) {
  InfoCrc none;
  FileSource bytes(file);
  const WalkRules rules{.keepOverflow = true, .stepUnknownSize = true};
  // The Segment as the measurement takes it: the last one at the top level of
  // the head; then its children to the end of the file, as the Segment scan
  // walks them, for the Info that holds pos.
  uint64_t segmentData = 0;
  ChildWalk top(bytes, 0, std::min(file->size, kHeadLimit), rules);
  EbmlElement e;
  while (top.Next(e) && (e.pos != 0 || e.id == ebml_id::kEbml)) {
    if (e.id == ebml_id::kSegment) segmentData = e.DataPos();
  }
  if (segmentData == 0) return none;
  ChildWalk children(bytes, segmentData, file->size, rules);
  while (children.Position() <= pos && children.Next(e)) {
    if (e.id == ebml_id::kCluster && e.unknownSize) return none;
    if (pos < e.DataPos() || pos - e.DataPos() >= e.size) continue;
    return e.id == ebml_id::kInfo ? InfoCrcAt(file, e.DataPos(), e.size) : none;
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
