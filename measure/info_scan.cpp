#include <cstring>
#include <limits>

#include "measure/file_source.h"
#include "port/format.h"
#include "measure/measure.h"

double ByteToDuration(const EbmlElement& duration, const uint8_t* field, uint32_t timeCodeScale) {
  Trace("ByteToDuration in\n");
  // Decoded by the size the field gives, so a wider size field reads the same float.
  const uint8_t* payload = field + duration.sizeLength;
  double stored;
  if (duration.size == 4) {
    Trace("ByteToDuration4 %X %X %X %X %X\n", field[0], payload[0], payload[1], payload[2], payload[3]);
    stored = ReadBEFloat32(payload);
  } else if (duration.size == 8) {
    Trace("ByteToDuration8 %X %X %X %X %X\n", field[0], payload[0], payload[1], payload[2], payload[3]);
    stored = ReadBEFloat64(payload);
  } else {
    // Matroska has no float of another width: there is no value to show.
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double divisor = 1e9 / timeCodeScale;
  const double seconds = stored / divisor;
  if (duration.size == 8) Trace(" btd end %f\n", seconds);
  return seconds;
}

void ScanSegmentInfo(ProgressPort& ui, FileRec* file, uint64_t start, uint32_t infoSize, Measurement& m) {
  const uint64_t end = start + infoSize;
  FileSource bytes(file);
  const WalkRules rules{.keepOverflow = true, .keepZeroSizeByte = true, .stepUnknownSize = true};
  ChildWalk walk(bytes, start, end, rules);
  EbmlElement e;
  while (walk.Next(e)) {
    // No length marker: the value reader gives a scale of -1, and the walk ends.
    if (e.sizeLength == 0) {
      if (e.id == ebml_id::kTimecodeScale) m.timeCodeScale = UINT32_MAX;
      break;
    }
    // The size field and up to 8 payload bytes, read from the size field on,
    // zeros behind what was read.
    uint8_t field[16] = {};
    const uint32_t got = ReadFileRecAt(file, e.SizePos(), field, sizeof field);
    // A payload is decoded only when it was read whole.
    const bool payloadRead = e.size <= 8 && e.sizeLength + e.size <= got;

    if (e.id == ebml_id::kDuration) {
      // It must not spill out of Info either.
      if (e.End() > end || (e.size <= 8 && !payloadRead)) break;
      m.timeCodeScale = TimecodeScaleInForce(m.timeCodeScale);
      DurationSite& d = m.duration;
      d.payloadPos = e.DataPos();
      d.length = static_cast<uint32_t>(e.size);
      if (e.size <= 8) std::memcpy(d.bytes, field + e.sizeLength, static_cast<size_t>(e.size));
      d.storedSeconds = ByteToDuration(e, field, m.timeCodeScale);
      ui.AppendLog(Format("gDurationPlayTime %f TimeCodeScale %d", d.storedSeconds, static_cast<int>(m.timeCodeScale)));
      break;
    }
    if (e.id == ebml_id::kTimecodeScale) {
      // An unread payload is never decoded; an over-long or wide one reads as
      // -1, as the value reader gives it, and the walk goes on.
      if (e.sizeLength == 1 && e.size <= 8 && !payloadRead) break;
      m.timeCodeScale = static_cast<uint32_t>(UIntValue(e, field + e.sizeLength));
    }
    ui.ProcessMessages();
    if (ui.CloseRequested()) {
      m.cancelled = true;
      return;
    }
  }
}
