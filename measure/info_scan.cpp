#include <cstring>
#include <limits>

#include "ebml/ebml.h"
#include "measure/format.h"
#include "measure/measure.h"
#include "measure/run_state.h"

double ByteToDuration(const uint8_t* p, uint32_t timeCodeScale) {
  Trace("ByteToDuration in\n");
  // Decoded by the size the field gives, so a wider size field reads the same float.
  const uint32_t sizeLength = GetVintLength(p);
  const uint64_t size = sizeLength == 0 ? 0 : ReadVintValue(p);
  const uint8_t* payload = p + sizeLength;
  double stored;
  if (size == 4) {
    Trace("ByteToDuration4 %X %X %X %X %X\n", p[0], payload[0], payload[1], payload[2], payload[3]);
    stored = ReadBEFloat32(payload);
  } else if (size == 8) {
    Trace("ByteToDuration8 %X %X %X %X %X\n", p[0], payload[0], payload[1], payload[2], payload[3]);
    stored = ReadBEFloat64(payload);
  } else {
    // Matroska has no float of another width: there is no value to show.
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double divisor = 1e9 / timeCodeScale;
  const double seconds = stored / divisor;
  if (size == 8) Trace(" btd end %f\n", seconds);
  return seconds;
}

void ScanSegmentInfo(WindowSurface& ui, FileRec* file, uint64_t start, uint32_t infoSize) {
  RunState& rs = gRunState;
  const uint64_t end = start + infoSize;
  uint64_t pos = start;
  while (pos < end) {
    uint8_t window[16] = {};
    uint32_t got = ReadFileRecAt(file, pos, window, sizeof window);
    if (got == 0) break;
    const uint32_t idLength = GetVintLength(window);
    if (idLength == 0 || idLength > got) break;
    const uint32_t id = ReadElementId(window);

    std::memset(window, 0, sizeof window);
    got = ReadFileRecAt(file, pos + idLength, window, sizeof window);
    if (got == 0) break;
    const uint32_t sizeLength = GetVintLength(window);
    if (sizeLength == 0 || sizeLength > got) break;
    const uint64_t size = ReadVintValue(window);
    // The payload we decode must have been read, and must not spill out of Info.
    const uint64_t payloadEnd = pos + idLength + sizeLength + size;
    const bool payloadRead = size <= 8 && sizeLength + size <= got;

    if (id == ebml_id::kDuration) {
      if (payloadEnd > end || (size <= 8 && !payloadRead)) break;
      if (rs.gTimeCodeScale == 0) rs.gTimeCodeScale = 1000000;
      rs.gDurationPos = pos + idLength + sizeLength;
      rs.gDurationByteLength = static_cast<uint32_t>(size);
      if (size <= 8) std::memcpy(rs.gDurationByte, window + sizeLength, static_cast<size_t>(size));
      rs.gDurationPlayTime = ByteToDuration(window, rs.gTimeCodeScale);
      ui.AppendLog(Format("gDurationPlayTime %f TimeCodeScale %d", rs.gDurationPlayTime,
                          static_cast<int>(rs.gTimeCodeScale)));
      break;
    }
    if (id == ebml_id::kTimecodeScale) {
      if (sizeLength == 1 && !payloadRead) break;
      rs.gTimeCodeScale = static_cast<uint32_t>(ReadUIntValue(window));
    }
    if (id == 0) break;
    pos = payloadEnd;
    ui.ProcessMessages();
  }
}
