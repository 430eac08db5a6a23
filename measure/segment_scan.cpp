#include <algorithm>

#include "ebml/ebml.h"
#include "measure/measure.h"

namespace {

ElementSpan Span(uint64_t pos, const Header& h) { return {pos, pos + h.Length(), h.size}; }

}  // namespace

void ScanSegment(WindowSurface& ui, FileRec* file, uint64_t start, uint64_t segmentSize, Measurement& m) {
  TopLayout& layout = m.layout;
  uint64_t pos = start;
  while (pos < file->size) {
    Header h;
    if (ReadHeaderAt(file, pos, h) != HeaderFit::Whole) break;
    // A child whose size field has no length marker is still recorded; its
    // marker size then carries the step past the end of the file.
    if (h.id == ebml_id::kInfo) {
      layout.InfoPos = static_cast<uint32_t>(pos);
      layout.InfoSize = static_cast<uint32_t>(h.size);
      m.info = Span(pos, h);
    } else if (h.id == ebml_id::kTracks) {
      m.tracks = Span(pos, h);
    } else if (h.id == ebml_id::kCluster) {
      layout.ClusterPos = static_cast<uint32_t>(pos);
      layout.ClusterSize = static_cast<uint32_t>(h.size);
      m.lastClusterPos = pos;
      if (m.firstClusterPos == 0) m.firstClusterPos = pos;
    }
    if (h.id == 0) break;
    // A Cluster left open by a live writer cannot be stepped over, whatever the
    // width of its size field: it is the last one.
    if (h.id == ebml_id::kCluster && h.unknownSize) break;
    pos += uint64_t{h.Length()} + h.size;
    ui.ProcessMessages();
    if (ui.CloseRequested()) {
      m.cancelled = true;
      return;
    }
    const uint64_t percent = (pos - start) * 100 / (start + segmentSize);
    ui.ShowProgress(static_cast<int>(std::min<uint64_t>(percent, 100)));
  }
}
