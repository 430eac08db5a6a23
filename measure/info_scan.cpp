#include <cstring>
#include <limits>

#include "ebml/value.h"
#include "matroska/file_source.h"
#include "measure/measure.h"
#include "port/format.h"

double ByteToDuration(const EbmlElement& duration, const uint8_t* field, uint32_t timeCodeScale) {
  Trace("ByteToDuration in\n");
  // Decoded by the size the field gives, so a wider size field reads the same float.
  const uint8_t* payload = field + duration.sizeLength;
  // Matroska has no float of another width (an empty one neither): there is no value to show.
  if (duration.size != 4 && duration.size != 8) return std::numeric_limits<double>::quiet_NaN();
  Trace("ByteToDuration%d %X %X %X %X %X\n", static_cast<int>(duration.size), field[0], payload[0], payload[1],
        payload[2], payload[3]);
  const double stored = *FloatValue(duration, {payload, static_cast<size_t>(duration.size)});
  const double divisor = 1e9 / timeCodeScale;
  const double seconds = stored / divisor;
  if (duration.size == 8) Trace(" btd end %f\n", seconds);
  return seconds;
}

void ScanSegmentInfo(ProgressPort& ui, FileRec* file, const EbmlElement& info, Measurement& m) {
  FileSource bytes(file);
  const InfoModel& model = m.infoModel = ParseInfo(bytes, info, ParseMode::Measure);
  m.timeCodeScale = model.ScaleInForce();
  if (!model.duration) return;
  const EbmlElement& e = *model.duration;
  DurationSite& d = m.duration;
  d.payloadPos = e.DataPos();
  d.length = static_cast<uint32_t>(e.size);
  std::memcpy(d.bytes, model.durationBytes, sizeof d.bytes);
  // The size field as the file has it, the payload behind it.
  uint8_t field[16] = {};
  StoreSizeField(field, e.size, e.sizeLength);
  std::memcpy(field + e.sizeLength, model.durationBytes, sizeof model.durationBytes);
  d.storedSeconds = ByteToDuration(e, field, m.timeCodeScale);
  ui.AppendLog(Format("gDurationPlayTime %f TimeCodeScale %d", d.storedSeconds, static_cast<int>(m.timeCodeScale)));
}
