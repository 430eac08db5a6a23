#include "ebml/ebml.h"
#include "measure/format.h"
#include "measure/measure.h"
#include "measure/run_state.h"

namespace {

void NotMatroska(WindowSurface& ui) {
  ui.ShowMessage("matroskaファイルではありません");
  ui.SetFileName("");
  gRunState.gIsMatroska = false;
}

}  // namespace

void ScanTopElements(WindowSurface& ui, const uint8_t* head, uint32_t start, uint32_t length, TopLayout& layout) {
  const uint64_t end = uint64_t{start} + length;
  uint64_t pos = start;
  while (pos < end) {
    const uint8_t* p = head + pos;
    const uint64_t left = end - pos;
    const uint32_t idLength = GetVintLength(p);
    // A header cut off by the end of the buffer is not decoded from bytes we do not have.
    if (idLength > left) {
      if (pos != 0) break;
      NotMatroska(ui);
      return;
    }
    const uint32_t id = ReadElementId(p);
    if (pos == 0 && id != ebml_id::kEbml) {
      NotMatroska(ui);
      return;
    }
    if (idLength >= left) break;
    const uint32_t sizeLength = GetVintLength(p + idLength);
    if (idLength + sizeLength > left) break;
    const uint64_t size = ReadVintValue(p + idLength);
    const auto here = static_cast<uint32_t>(pos);
    const auto low = static_cast<uint32_t>(size);
    switch (id) {
      case ebml_id::kEbml: layout.EbmlPos = here; layout.EbmlSize = low; break;
      case ebml_id::kSegment: layout.SegmentPos = here; layout.SegmentSize = size; break;
      case ebml_id::kSeekHead: layout.SeekHeadPos = here; layout.SeekHeadSize = low; break;
      case ebml_id::kChapters: layout.ChaptersPos = here; layout.ChaptersSize = low; break;
      case ebml_id::kInfo: layout.InfoPos = here; layout.InfoSize = low; break;
      case ebml_id::kTracks: layout.TracksPos = here; layout.TracksSize = low; break;
      case ebml_id::kCluster: layout.ClusterPos = here; break;
      case ebml_id::kVoid: break;
      default: ui.AppendLog(Format("不明なエレメント( %.8X ) pos: %.8X", id, here)); break;
    }
    pos += uint64_t{idLength} + sizeLength + size;
    ui.ProcessMessages();
  }
  if (start == 0) gRunState.gTopScanEnd = pos;
}
