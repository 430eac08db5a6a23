#include <algorithm>

#include "matroska/file_source.h"
#include "measure/measure.h"

void ScanSegment(ProgressPort& ui, FileRec* file, uint64_t start, uint64_t segmentSize, Measurement& m) {
  FileSource bytes(file);
  ChildWalk walk(bytes, start, file->size, RulesFor(ParseMode::Measure, Master::Segment));
  // A Segment of unknown size is measured against the file: its all-ones
  // size would keep the gauge at 0.
  const bool unknown = m.top.segment.unknownSize;
  EbmlElement e;
  while (walk.Next(e)) {
    if (e.id == ebml_id::kInfo) {
      m.top.info = e;
      m.info = e;
    } else if (e.id == ebml_id::kTracks) {
      m.tracks = e;
    } else if (e.id == ebml_id::kCluster) {
      m.top.cluster = e;
      m.lastClusterPos = e.pos;
      m.recentClusters.push_back(e);
      if (m.recentClusters.size() > kRecentClusters) m.recentClusters.erase(m.recentClusters.begin());
      if (m.firstClusterPos == 0) m.firstClusterPos = e.pos;
      // A Cluster left open by a live writer cannot be stepped over, whatever
      // the width of its size field: it is the last one.
      if (e.unknownSize) break;
    }
    ui.ProcessMessages();
    if (ui.CloseRequested()) {
      m.cancelled = true;
      return;
    }
    const uint64_t pos = walk.Position();
    const uint64_t percent = unknown ? (std::min(pos, file->size) - start) * 100 / (file->size - start)
                                     : (pos - start) * 100 / (start + segmentSize);
    ui.ShowProgress(static_cast<int>(std::min<uint64_t>(percent, 100)));
  }
}
