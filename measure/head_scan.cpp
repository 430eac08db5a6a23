#include "ebml/ebml.h"
#include "measure/format.h"
#include "measure/measure.h"

namespace {
// The largest 8-byte size, as the 8-byte unknown form reads.
constexpr uint64_t kUnknownSegmentReach = (uint64_t{1} << 56) - 1;
}  // namespace

void ScanTopElements(WindowSurface& ui, const uint8_t* head, uint32_t start, uint32_t length, Measurement& m) {
  TopLayout& layout = m.layout;
  const uint64_t end = uint64_t{start} + length;
  uint64_t pos = start;
  while (pos < end) {
    Header h;
    const HeaderFit fit = ReadHeader(head + pos, end - pos, h);
    // At offset 0 an ID not wholly read, or any other ID, is no EBML header.
    const bool idRead = h.idLength != 0 && h.idLength <= end - pos;
    if (pos == 0 && (!idRead || h.id != ebml_id::kEbml)) {
      m.isMatroska = false;
      return;
    }
    // A header cut off by the end of the buffer is not decoded from bytes we do not have.
    if (fit == HeaderFit::Cut) break;
    const auto here = static_cast<uint32_t>(pos);
    const auto low = static_cast<uint32_t>(h.size);
    switch (h.id) {
      case ebml_id::kEbml: layout.EbmlPos = here; layout.EbmlSize = low; break;
      case ebml_id::kSegment:
        layout.SegmentPos = here;
        layout.SegmentSize = h.size;
        m.segmentSize = h.size;
        m.segmentDataPos = pos + h.Length();
        break;
      case ebml_id::kSeekHead: layout.SeekHeadPos = here; layout.SeekHeadSize = low; break;
      case ebml_id::kChapters: layout.ChaptersPos = here; layout.ChaptersSize = low; break;
      case ebml_id::kInfo: layout.InfoPos = here; layout.InfoSize = low; break;
      case ebml_id::kTracks: layout.TracksPos = here; layout.TracksSize = low; break;
      case ebml_id::kCluster: layout.ClusterPos = here; break;
      case ebml_id::kVoid: break;
      default: ui.AppendLog(Format("不明なエレメント( %.8X ) pos: %.8X", h.id, here)); break;
    }
    // An unknown-size Segment reaches to the end of any file, whatever the
    // width of its size field: a 1-byte FF is no 127-byte Segment.
    const uint64_t size = h.id == ebml_id::kSegment && h.unknownSize ? kUnknownSegmentReach : h.size;
    pos += uint64_t{h.Length()} + size;
    ui.ProcessMessages();
    if (ui.CloseRequested()) {
      m.cancelled = true;
      return;
    }
  }
  if (start == 0) m.topScanEnd = pos;
}
