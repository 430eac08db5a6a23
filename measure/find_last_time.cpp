#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "matroska/file_source.h"
#include "measure/measure.h"
#include "port/format.h"
#include "port/texts.h"

namespace {

// Ends a stage: the indicator moves on and the window gets its turn.
bool StageDone(ProgressPort& ui, int stage, Measurement& m) {
  ui.SetStage(stage);
  ui.ProcessMessages();
  m.cancelled = m.cancelled || ui.CloseRequested();
  return !m.cancelled;
}

// The last time from what the last-cluster scan met.
void Conclude(ProgressPort& ui, Measurement& m) {
  const LastClusterReport& c = m.cluster;
  ui.AppendLog(Format("Cluster Timecode %d\n", static_cast<int>(c.clusterTimecode)));
  ui.AppendLog(Format("A3 timecode %d\n", c.simpleBlockTimecode));
  ui.AppendLog(Format("A1 timecode %d\n", c.blockGroupTimecode));
  ui.AppendLog(text::kLogResult);
  if (!c.met.simpleBlock && !c.met.blockGroup) {
    m.status = MeasureStatus::NoBlock;
    return;
  }
  // Never wrapped: a time outside 32 bits is no measurement.
  const int64_t total = c.endTicks;
  if (!c.timecodeFits || total < 0 || total > int64_t{UINT32_MAX}) {
    m.status = MeasureStatus::OutOfRange;
    return;
  }
  m.lastTime = static_cast<uint32_t>(total);
  m.lastExact = c.endExact;
  m.status = MeasureStatus::Measured;
  ui.AppendLog(Format(c.latestFromSimpleBlock ? "A3's TimeCode %d" : "A1's TimeCode %d", static_cast<int>(m.lastTime)));
}

}  // namespace

Measurement Measure(ProgressPort& ui, FileRec* file) {
  Measurement m;
  m.fileSize = file->size;
  const auto n = static_cast<uint32_t>(std::min(file->size, kHeadLimit));
  std::vector<uint8_t>& head = m.head;
  try {
    head.resize(n);
  } catch (const std::bad_alloc&) {
    m.status = MeasureStatus::HeadUnread;
    return m;
  }
  // Only the bytes actually read are scanned.
  const uint32_t got = n == 0 ? 0 : ReadFileRecAt(file, 0, head.data(), n);
  head.resize(got);

  ui.AppendLog(text::kLogTopScan);
  // A read that failed is no answer about the format: the file was not read.
  if (file->readFailed) {
    m.status = MeasureStatus::HeadUnread;
    m.headError = file->error;
    m.readFailed = true;
    return m;
  }
  // An empty or unreadable file has no EBML header at all.
  if (got == 0) {
    m.isMatroska = false;
  } else {
    ScanTopElements(ui, head.data(), 0, got, m);
  }
  if (m.cancelled) {
    m.status = MeasureStatus::Cancelled;
    return m;
  }
  ui.AppendLog(
      Format("EBML %X Segment %X", static_cast<uint32_t>(m.top.ebml.pos), static_cast<uint32_t>(m.top.segment.pos)));
  m.readFailed = file->readFailed;
  if (!StageDone(ui, 0, m)) {
    m.status = MeasureStatus::Cancelled;
    return m;
  }
  if (!m.isMatroska) {
    m.status = MeasureStatus::NotMatroska;
    return m;
  }
  // A finished file is measured too: its Duration may still be wrong.
  m.finalised = m.topScanEnd == file->size;
  if (!m.top.segment.Found()) {
    m.status = MeasureStatus::NoSegment;
    return m;
  }

  ui.AppendLog(text::kLogSegmentScan);
  // The head scan records a Segment, its size and where its data starts, only
  // when its whole size field was read.
  Trace("Segment Size %X\n", static_cast<uint32_t>(m.top.segment.size));

  m.status = MeasureStatus::Cancelled;  // until the last stage is done
  ScanSegment(ui, file, m.top.segment.DataPos(), m.top.segment.size, m);
  if (m.cancelled) return m;
  ui.AppendLog(Format("Segment Infomation %X Last Cluster %X", static_cast<uint32_t>(m.top.info.pos),
                      static_cast<uint32_t>(m.lastClusterPos)));
  if (!StageDone(ui, 1, m)) return m;

  ui.AppendLog(text::kLogInfoScan);
  // Only an Info inside the Segment: one met at the top level beside it is no part of it.
  ScanSegmentInfo(ui, file, m.segment.info, m);
  if (m.cancelled || !StageDone(ui, 2, m)) return m;
  if (m.duration.Found()) std::vector<uint8_t>().swap(head);

  ui.AppendLog(text::kLogClusterScan);
  FileSource bytes(file);
  const TrackTable tracks(ParseTracks(bytes, m.segment.tracks, ParseMode::Measure));
  ScanLastClusters(ui, file, m.segment.recentClusters, m.timeCodeScale, tracks, m.cluster,
                   m.segment.firstCluster.Found() ? m.segment.firstCluster.pos : UINT64_MAX);
  if (m.cluster.cancelled) {
    m.cancelled = true;
    return m;
  }
  ui.SetStage(3);
  Conclude(ui, m);
  // A finished file's Duration may be its length rather than its end: the first time tells.
  if (m.finalised && DurationContradicted(m)) m.firstClusterTimecode = ClusterTimecode(bytes, m.segment.firstCluster);
  m.readFailed = file->readFailed;
  return m;
}

uint32_t FindLastTime(ProgressPort& ui, FileRec* file, Measurement* result) {
  Measurement m = Measure(ui, file);
  const uint32_t last = m.status == MeasureStatus::Measured ? m.lastTime : 0;
  if (result) *result = std::move(m);
  return last;
}
