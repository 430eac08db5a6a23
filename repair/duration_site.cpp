#include "repair/duration_site.h"

#include "ebml/walk.h"

namespace {
// The Duration's ID is 2 bytes, its size field 1 to 8: at most 10 bytes before the payload.
constexpr uint32_t kMaxHeaderBefore = 2 + 8;
}  // namespace

bool IsDurationPayloadAt(FileRec* file, uint64_t payloadPos, uint32_t length) {
  if (payloadPos < 3 || payloadPos > file->size || file->size - payloadPos < length) return false;
  const uint64_t from = payloadPos >= kMaxHeaderBefore ? payloadPos - kMaxHeaderBefore : 0;
  const auto span = static_cast<uint32_t>(payloadPos - from);
  uint8_t before[kMaxHeaderBefore] = {};
  if (ReadFileRecAt(file, from, before, span) != span) return false;
  // A header that ends exactly at the payload, whatever the width of its size field.
  MemorySource bytes(before, span);
  for (uint32_t start = 0; start + 3 <= span; ++start) {
    EbmlElement e;
    if (ReadElement(bytes, start, span, e) == HeaderFit::Whole && e.id == ebml_id::kDuration && e.sizeLength != 0 &&
        e.DataPos() == span && e.size == length) {
      return true;
    }
  }
  return false;
}
