#include "measure/measure.h"

HeaderFit ReadHeaderAt(FileRec* file, uint64_t pos, Header& header) {
  // An ID of up to 8 bytes and a size field of up to 8: one window holds any header.
  uint8_t window[16] = {};
  const uint32_t got = ReadFileRecAt(file, pos, window, sizeof window);
  return ReadHeader(window, got, header);
}
