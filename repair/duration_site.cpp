#include "repair/duration_site.h"

#include "ebml/ebml.h"

bool IsDurationPayloadAt(FileRec* file, uint64_t payloadPos, uint32_t length) {
  if (payloadPos < 3 || payloadPos > file->size || file->size - payloadPos < length) return false;
  // ID (2 bytes) and a size field of 1 to 8 bytes: at most 10 bytes before the payload.
  const uint64_t from = payloadPos >= 10 ? payloadPos - 10 : 0;
  const auto span = static_cast<uint32_t>(payloadPos - from);
  uint8_t before[10] = {};
  if (ReadFileRecAt(file, from, before, span) != span) return false;
  for (uint32_t sizeLength = 1; sizeLength <= 8 && sizeLength + 2 <= span; ++sizeLength) {
    const uint8_t* field = before + span - sizeLength;
    const uint8_t* id = field - 2;
    if (id[0] == 0x44 && id[1] == 0x89 && GetVintLength(field) == sizeLength && ReadVintValue(field) == length) {
      return true;
    }
  }
  return false;
}
