#include "repair/write_check.h"

#include <cstring>

#include "ebml/walk.h"
#include "measure/file_source.h"

bool DurationStands(FileRec* file, uint64_t infoDataPos, uint64_t infoSize, uint64_t payloadPos,
                    const uint8_t* payload, uint32_t length, bool crcTrue) {
  FileSource bytes(file);
  const WalkRules rules{.keepOverflow = true, .stepUnknownSize = true};
  ChildWalk walk(bytes, infoDataPos, infoDataPos + infoSize, rules);
  EbmlElement e;
  while (walk.Next(e)) {
    if (e.id != ebml_id::kDuration) continue;
    uint8_t now[8] = {};
    if (e.DataPos() != payloadPos || e.size != length || length > sizeof now ||
        ReadFileRecAt(file, payloadPos, now, length) != length || std::memcmp(now, payload, length) != 0) {
      return false;
    }
    return !crcTrue || InfoCrcAt(file, infoDataPos, infoSize).present;
  }
  return false;
}

bool PutBack(FileRec* file, uint64_t pos, const uint8_t* bytes, uint32_t length, const InfoCrc& crc) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (SeekFileRec(file, static_cast<int64_t>(pos), FILE_BEGIN) == pos && WriteFileRec(file, bytes, length) == length &&
        WriteInfoCrc(file, crc) == 0) {
      return true;
    }
  }
  return false;
}
