/*
 * Writes the log and trace lines of a measurement to the front end's port while the measurement
 * runs. MeasureFile wraps the open file in a source, builds a MeasureLog on the port and hands
 * both to Measure, which reports back through Reached and Walking. Their bool results carry the
 * user's wish to close: false asks for a stop. Reached also answers false when the head scan
 * stopped at the top level.
 */
#include "repair/measure_log.h"

#include <limits>
#include <string>

#include "ebml/ebml.h"
#include "matroska/ids.h"
#include "port/format.h"
#include "port/texts.h"
#include "repair/file_source.h"

namespace {

// The top-level IDs the head scan knows; any other gets a log line.
bool KnownAtTop(uint32_t id) {
  switch (id) {
    case ebml_id::kEbml:
    case mkv_id::kSegment:
    case mkv_id::kInfo:
    case mkv_id::kCluster:
    case mkv_id::kSeekHead:
    case mkv_id::kChapters:
    case mkv_id::kTracks:
    case ebml_id::kVoid:
      return true;
    default:
      return false;
  }
}

// The %X fields take 32 bits, so a position past 4 GiB shows only its low half: 0x100000010 is
// logged as 10.
uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }

// An absent element gives 0, which in the log looks the same as an element at the file's start.
uint32_t PosOf(const std::optional<EbmlElement>& e) { return e ? Low32(e->pos) : 0; }

// The Segment's Info as the log names it: the one in force, else one met beside the Segment.
uint32_t InfoPosForLog(const Measurement& m) {
  if (m.clusters.laterInfo) return Low32(m.clusters.laterInfo->pos);
  if (m.head.info) return Low32(m.head.info->element.pos);
  return PosOf(m.head.topInfo);
}

// The trace of the stored Duration's decoding, from its size field and payload.
void TraceDuration(const Measurement& m) {
  // Reads m.info, its duration and m.duration unchecked, so it may run only once m.duration is
  // known to be set, as Reached does.
  const EbmlElement& e = *m.info->duration;
  Trace("ByteToDuration in\n");
  // A size that is no Duration width leaves just the opening trace line.
  if (!DurationWidth(e.size)) return;
  uint8_t field[8] = {};
  StoreSizeField(field, e.size, e.sizeLength);
  const auto& p = m.duration->bytes;
  Trace("ByteToDuration%d %X %X %X %X %X\n", static_cast<int>(e.size), field[0], p[0], p[1], p[2], p[3]);
  if (e.size == 8) Trace(" btd end %f\n", *m.duration->seconds);
}

// Which way the last Clusters were found, and the reads it took.
std::string SearchLine(const ClusterList& c) {
  const char* way = "最後のClusterを先頭からたどりました 読み込み回数";
  if (c.way == ClusterWay::FromEnd) way = "最後のClusterを末尾から探しました 読み込み回数";
  if (c.way == ClusterWay::PastDamage)
    way = "先頭からのたどりが壊れた所で止まったため最後のClusterを末尾から探しました 読み込み回数";
  return Format("%s: %llu", way, static_cast<unsigned long long>(c.reads));
}

void LogConclusion(ProgressPort& ui, const Measurement& m) {
  const LastClusterReport& c = m.cluster;
  ui.AppendLog(Format("Cluster Timecode %d\n", static_cast<int>(c.clusterTimecode)));
  ui.AppendLog(Format("A3 timecode %d\n", c.simpleBlockTimecode));
  ui.AppendLog(Format("A1 timecode %d\n", c.blockGroupTimecode));
  ui.AppendLog(text::kLogResult);
  // The end is read only for a Measured status; the timecode lines above are logged for every
  // status.
  if (m.status != MeasureStatus::Measured) return;
  ui.AppendLog(
      Format(m.end->fromSimpleBlock ? "A3's TimeCode %d" : "A1's TimeCode %d", static_cast<int>(m.end->ticks)));
}

}  // namespace

bool MeasureLog::StageDone(int stage) {
  // Messages are processed before the close wish is asked, so a close handled among them already
  // counts for this stage.
  ui_.SetStage(stage);
  ui_.ProcessMessages();
  return !ui_.CloseRequested();
}

bool MeasureLog::Walking(std::optional<int> percent) {
  ui_.ProcessMessages();
  if (ui_.CloseRequested()) return false;
  // Without a percentage the gauge keeps its last value.
  if (percent) ui_.ShowProgress(*percent);
  return true;
}

bool MeasureLog::Reached(MeasureStep step, const Measurement& m) {
  switch (step) {
    case MeasureStep::HeadRead:
      ui_.AppendLog(text::kLogTopScan);
      return true;
    case MeasureStep::TopWalked:
      for (const EbmlElement& e : m.head.top) {
        if (!KnownAtTop(e.id)) ui_.AppendLog(Format("不明なエレメント( %.8X ) pos: %.8X", e.id, Low32(e.pos)));
      }
      // Unknown elements are already logged by now, but the positions are not, and stage 0 is
      // never marked done.
      if (m.head.stopped == HeadLevel::Top) return false;
      for (const HeadModel::Resync& r : m.head.resyncs) {
        ui_.AppendLog(Format("壊れたエレメントを飛ばしました pos: %.8X -> %.8X", Low32(r.from), Low32(r.to)));
      }
      ui_.AppendLog(Format("EBML %X Segment %X", PosOf(m.head.ebml), PosOf(m.head.segment)));
      return StageDone(0);
    case MeasureStep::SegmentBegun:
      ui_.AppendLog(text::kLogSegmentScan);
      Trace("Segment Size %X\n", Low32(m.head.segment->size));
      return true;
    case MeasureStep::SegmentWalked:
      ui_.AppendLog(Format("Segment Infomation %X Last Cluster %X", InfoPosForLog(m), Low32(m.clusters.LastPos())));
      if (m.head.firstCluster) ui_.AppendLog(SearchLine(m.clusters));
      return StageDone(1);
    case MeasureStep::InfoBegun:
      ui_.AppendLog(text::kLogInfoScan);
      return true;
    case MeasureStep::InfoRead:
      if (m.duration) {
        TraceDuration(m);
        // Seconds that could not be decoded are logged as NaN, since %f needs a double.
        const double seconds = m.duration->seconds.value_or(std::numeric_limits<double>::quiet_NaN());
        ui_.AppendLog(Format("gDurationPlayTime %f TimeCodeScale %d", seconds, static_cast<int>(m.timeCodeScale)));
      }
      return StageDone(2);
    case MeasureStep::ClustersBegun:
      ui_.AppendLog(text::kLogClusterScan);
      return true;
    case MeasureStep::Concluded:
      // Set directly, not through StageDone: a close wish no longer matters once the result is
      // there.
      ui_.SetStage(3);
      LogConclusion(ui_, m);
      return true;
  }
  return true;
}

Measurement MeasureFile(FileRec* file, ProgressPort& ui) {
  FileSource source(file);
  MeasureLog log(ui);
  return Measure(source, file->size, log);
}
