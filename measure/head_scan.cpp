#include "ebml/walk.h"
#include "measure/measure.h"
#include "port/format.h"

namespace {
// The largest 8-byte size, as the 8-byte unknown form reads.
constexpr uint64_t kUnknownSegmentReach = (uint64_t{1} << 56) - 1;
}  // namespace

void ScanTopElements(ProgressPort& ui, const uint8_t* head, uint32_t start, uint32_t length, Measurement& m) {
  TopElements& top = m.top;
  MemorySource bytes(head, uint64_t{start} + length);
  ChildWalk walk(bytes, start, uint64_t{start} + length, RulesFor(ParseMode::Measure, Master::Top));
  EbmlElement e;
  bool first = true;
  while (walk.Next(e)) {
    // At offset 0 any other ID is no EBML header.
    if (first && start == 0 && e.id != ebml_id::kEbml) {
      m.isMatroska = false;
      return;
    }
    first = false;
    switch (e.id) {
      case ebml_id::kEbml:
        top.ebml = e;
        break;
      case ebml_id::kSegment:
        top.segment = e;
        // An unknown-size Segment reaches to the end of any file, whatever the
        // width of its size field: a 1-byte FF is no 127-byte Segment.
        if (e.unknownSize) walk.Reach(kUnknownSegmentReach);
        break;
      case ebml_id::kInfo:
        top.info = e;
        break;
      case ebml_id::kCluster:
        top.cluster = e;
        break;
      case ebml_id::kSeekHead:
      case ebml_id::kChapters:
      case ebml_id::kTracks:
      case ebml_id::kVoid:
        break;
      default:
        ui.AppendLog(Format("不明なエレメント( %.8X ) pos: %.8X", e.id, static_cast<uint32_t>(e.pos)));
        break;
    }
    ui.ProcessMessages();
    if (ui.CloseRequested()) {
      m.cancelled = true;
      return;
    }
  }
  // A header cut off at offset 0 is an EBML header only when its whole ID was read as one.
  if (first && start == 0 && walk.Reason() != WalkEnd::Done && e.id != ebml_id::kEbml) {
    m.isMatroska = false;
    return;
  }
  if (start == 0) m.topScanEnd = walk.Position();
}
