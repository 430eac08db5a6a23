#include "repair/info_crc.h"

#include <vector>

InfoCrc CrcOf(const InfoModel& info) {
  InfoCrc crc;
  if (!info.crc || !info.crcTrue) return crc;
  crc.present = true;
  crc.crcPayloadPos = info.crc->DataPos();
  crc.coveredPos = info.crc->End();
  crc.coveredSize = info.element.End() - crc.coveredPos;
  return crc;
}

int WriteInfoCrc(FileRec* file, const InfoCrc& crc) {
  if (!crc.present) return 0;
  std::vector<uint8_t> data(crc.coveredSize);
  const auto length = static_cast<uint32_t>(data.size());
  if (ReadFileRecAt(file, crc.coveredPos, data.data(), length) != length) return 1;
  uint8_t bytes[kCrcLength] = {};
  StoreLE32(bytes, Crc32(data.data(), data.size()));
  if (SeekFileRec(file, static_cast<int64_t>(crc.crcPayloadPos), FILE_BEGIN) != crc.crcPayloadPos) return 1;
  return WriteFileRec(file, bytes, kCrcLength) == kCrcLength ? 0 : 1;
}
