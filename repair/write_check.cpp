#include "repair/write_check.h"

#include <cstring>

#include "matroska/layout.h"

bool DurationStands(FileRec* file, uint64_t payloadPos, const uint8_t* payload, uint32_t length, bool crcTrue) {
  const std::optional<InfoModel> info = InfoHolding(file, payloadPos);
  return info && HoldsDurationAt(*info, payloadPos, length) && length <= sizeof info->durationBytes &&
         std::memcmp(info->durationBytes, payload, length) == 0 && (!crcTrue || info->crcTrue);
}

bool PutBack(FileRec* file, uint64_t pos, const uint8_t* bytes, uint32_t length) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (SeekFileRec(file, static_cast<int64_t>(pos), FILE_BEGIN) == pos &&
        WriteFileRec(file, bytes, length) == length) {
      return true;
    }
  }
  return false;
}
