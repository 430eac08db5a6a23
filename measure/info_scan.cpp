#include <cstring>
#include <limits>

#include "ebml/ebml.h"
#include "measure/format.h"
#include "measure/measure.h"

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

void ScanSegmentInfo(WindowSurface& ui, FileRec* file, uint64_t start, uint32_t infoSize, Measurement& m) {
  const uint64_t end = start + infoSize;
  uint64_t pos = start;
  while (pos < end) {
    // The size field and up to 8 payload bytes, read from the size field on,
    // zeros behind what was read.
    uint8_t field[16] = {};
    Header h;
    if (ReadHeaderAt(file, pos, h) != HeaderFit::Whole) break;
    // No length marker: the value reader gives a scale of -1, and the walk ends.
    if (h.sizeLength == 0) {
      if (h.id == ebml_id::kTimecodeScale) m.timeCodeScale = UINT32_MAX;
      break;
    }
    const uint64_t fieldPos = pos + h.idLength;
    const uint32_t got = ReadFileRecAt(file, fieldPos, field, sizeof field);
    const uint64_t payloadEnd = fieldPos + h.sizeLength + h.size;
    // A payload is decoded only when it was read whole.
    const bool payloadRead = h.size <= 8 && h.sizeLength + h.size <= got;

    if (h.id == ebml_id::kDuration) {
      // It must not spill out of Info either.
      if (payloadEnd > end || (h.size <= 8 && !payloadRead)) break;
      if (m.timeCodeScale == 0) m.timeCodeScale = 1000000;
      DurationSite& d = m.duration;
      d.payloadPos = fieldPos + h.sizeLength;
      d.length = static_cast<uint32_t>(h.size);
      if (h.size <= 8) std::memcpy(d.bytes, field + h.sizeLength, static_cast<size_t>(h.size));
      d.storedSeconds = ByteToDuration(field, m.timeCodeScale);
      ui.AppendLog(Format("gDurationPlayTime %f TimeCodeScale %d", d.storedSeconds, static_cast<int>(m.timeCodeScale)));
      break;
    }
    if (h.id == ebml_id::kTimecodeScale) {
      // An unread payload is never decoded; an over-long or wide one reads as
      // -1, as the value reader gives it, and the walk goes on.
      if (h.sizeLength == 1 && h.size <= 8 && !payloadRead) break;
      m.timeCodeScale = static_cast<uint32_t>(ReadUIntValue(field));
    }
    if (h.id == 0) break;
    pos = payloadEnd;
    ui.ProcessMessages();
    if (ui.CloseRequested()) {
      m.cancelled = true;
      return;
    }
  }
}
