/*
 * Walks the top-level elements of bytes in memory, logs unknown IDs and stores what was found in
 * the measurement, unless no EBML header comes first.
 */
#include "matroska/layout.h"
#include "measure/measure.h"
#include "port/format.h"

namespace {
// The top-level IDs the head scan knows; any other gets a log line.
bool KnownAtTop(uint32_t id) {
  switch (id) {
    case ebml_id::kEbml:
    case ebml_id::kSegment:
    case ebml_id::kInfo:
    case ebml_id::kCluster:
    case ebml_id::kSeekHead:
    case ebml_id::kChapters:
    case ebml_id::kTracks:
    case ebml_id::kVoid:
      return true;
    default:
      return false;
  }
}
}  // namespace

void ScanTopElements(ProgressPort& ui, const uint8_t* head, uint32_t start, uint32_t length, Measurement& m) {
  MemorySource bytes(head, uint64_t{start} + length);
  const TopLevel top = ParseTopLevel(bytes, start, uint64_t{start} + length, [&](const EbmlElement& e, uint64_t) {
    if (!KnownAtTop(e.id)) {
      ui.AppendLog(Format("不明なエレメント( %.8X ) pos: %.8X", e.id, static_cast<uint32_t>(e.pos)));
    }
    ui.ProcessMessages();
    // Asked at each element, so that a close request can end a long scan.
    m.cancelled = ui.CloseRequested();
    return !m.cancelled;
  });
  if (!top.ebmlFirst) {
    m.isMatroska = false;
    return;
  }
  m.top = top;
  // Measure takes a scan that ended at the file's size for a finished file, so a cancelled or
  // partial one must not set this.
  if (start == 0 && !m.cancelled) m.topScanEnd = top.end;
}
