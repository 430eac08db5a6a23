#include <algorithm>

#include "matroska/file_source.h"
#include "matroska/layout.h"
#include "measure/measure.h"

void ScanSegment(ProgressPort& ui, FileRec* file, uint64_t start, uint64_t segmentSize, Measurement& m) {
  FileSource bytes(file);
  // A Segment of unknown size is measured against the file: its all-ones
  // size would keep the gauge at 0.
  const bool unknown = m.top.segment.unknownSize;
  SegmentLayout& layout = m.segment = SegmentLayout{};
  const bool walked = ParseSegment(bytes, start, file->size, layout, [&](const EbmlElement&, uint64_t pos) {
    ui.ProcessMessages();
    if (ui.CloseRequested()) return false;
    const uint64_t percent = unknown ? (std::min(pos, file->size) - start) * 100 / (file->size - start)
                                     : (pos - start) * 100 / (start + segmentSize);
    ui.ShowProgress(static_cast<int>(std::min<uint64_t>(percent, 100)));
    return true;
  });
  if (!walked) {
    m.cancelled = true;
    return;
  }
  // The log's record: the Segment's Info and last Cluster, where it has them.
  if (layout.info.Found()) m.top.info = layout.info;
  if (!layout.recentClusters.empty()) m.top.cluster = layout.recentClusters.back();
  m.lastClusterPos = layout.LastClusterPos();
}
