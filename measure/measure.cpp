#include <algorithm>
#include <new>
#include <vector>

#include "ebml/ebml.h"
#include "ebml/value.h"
#include "matroska/head.h"
#include "matroska/ids.h"
#include "measure/cluster_search.h"
#include "measure/clusters.h"
#include "measure/held_bytes.h"
#include "measure/last_clusters.h"
#include "measure/measurement.h"
#include "measure/tracks.h"

namespace {

class Driver {
 public:
  Driver(ByteSource& source, uint64_t size, MeasureObserver& observer, const SearchRules& rules)
      : file_(source),
        size_(size),
        observer_(observer),
        rules_(rules),
        source_(m_.headBytes, kHeadLimit, source, size) {
    m_.fileSize = size;
    uint8_t cues[4];
    StoreBE(cues, mkv_id::kCues, sizeof cues);
    source_.Watch(cues);
  }

  Measurement Go() {
    m_.status = Steps();
    m_.cuesIdRead = CuesIdRead();
    m_.readFailed = source_.Failed();
    m_.readError = file_.Error();
    return std::move(m_);
  }

 private:
  // The steps in order; the first that ends the measurement gives its status.
  MeasureStatus Steps() {
    if (!ReadHead()) return MeasureStatus::HeadUnread;
    if (!ParseTheHead()) return m_.status;
    if (!m_.head.segment) return MeasureStatus::NoSegment;
    if (!Reached(MeasureStep::SegmentBegun) || m_.head.stopped) return MeasureStatus::Cancelled;
    if (!FindClusters() || !Reached(MeasureStep::SegmentWalked)) return MeasureStatus::Cancelled;
    if (!Reached(MeasureStep::InfoBegun)) return MeasureStatus::Cancelled;
    ReadInfo();
    if (!Reached(MeasureStep::InfoRead) || !Reached(MeasureStep::ClustersBegun)) return MeasureStatus::Cancelled;
    if (!ScanClusters()) return MeasureStatus::Cancelled;
    m_.status = Conclude();
    Reached(MeasureStep::Concluded);
    // A finished file's Duration may be its length rather than its end: the first time tells.
    if (m_.finalised && m_.clusters.first && DurationContradicted(m_))
      m_.firstClusterTimecode = ClusterTimecode(source_, *m_.clusters.first);
    return m_.status;
  }

  bool Reached(MeasureStep step) { return observer_.Reached(step, m_); }

  // Cues the walks met, or their ID anywhere in the bytes read (behind
  // Clusters of unknown size no walk reaches them).
  bool CuesIdRead() const { return m_.clusters.cuesMet || source_.Seen(); }

  // The head's first bytes in one read; the rest of it as the walks over it need them.
  bool ReadHead() {
    const bool read = source_.HoldHead(kFirstRead);
    Reached(MeasureStep::HeadRead);
    // A read that failed is no answer about the format: the file was not read.
    return read;
  }

  // The head's top level and the Segment's children up to its first Cluster.
  bool ParseTheHead() {
    const auto visit = [this](HeadLevel level, const HeadModel& head, uint64_t next) {
      if (level == HeadLevel::Top) return observer_.Walking(std::nullopt);
      return observer_.Walking(SegmentPercent(*head.segment, next));
    };
    Expected<HeadModel, HeadFault> head =
        ParseHead(source_, m_.headBytes.empty() ? 0 : size_, ParseMode::Measure, visit);
    const bool matroska = head.value.has_value();
    if (matroska) m_.head = std::move(*head);
    if (!Reached(MeasureStep::TopWalked) || m_.head.stopped == HeadLevel::Top) {
      m_.status = MeasureStatus::Cancelled;
      return false;
    }
    if (!matroska) {
      m_.status = MeasureStatus::NotMatroska;
      return false;
    }
    // A finished file is measured too: its Duration may still be wrong.
    m_.finalised = m_.head.topEnd == size_;
    return true;
  }

  // The gauge during the Segment walk. A Segment of unknown size is measured
  // against the file: its all-ones size would keep the gauge at 0.
  int SegmentPercent(const EbmlElement& segment, uint64_t pos) const {
    const uint64_t start = segment.DataPos();
    const uint64_t percent = segment.unknownSize ? (std::min(pos, size_) - start) * 100 / (size_ - start)
                                                 : (pos - start) * 100 / (start + segment.size);
    return static_cast<int>(std::min<uint64_t>(percent, 100));
  }

  bool FindClusters() {
    if (!m_.head.firstCluster) return true;
    m_.clusters = FindLastClusters({source_, size_, m_.head, std::min(size_, kHeadLimit), observer_, rules_,
                                    [this](uint64_t pos) { return SegmentPercent(*m_.head.segment, pos); }});
    return !m_.clusters.stopped;
  }

  // The Info in force: the Segment's last, a later one among the Clusters over the head's.
  void ReadInfo() {
    if (m_.clusters.laterInfo) {
      m_.info = ParseInfo(source_, *m_.clusters.laterInfo, ParseMode::Measure);
    } else {
      m_.info = m_.head.info;
    }
    if (!m_.info) return;
    m_.timeCodeScale = m_.info->ScaleInForce();
    if (!m_.info->duration) return;
    const EbmlElement& e = *m_.info->duration;
    StoredDuration d;
    d.payloadPos = e.DataPos();
    d.length = static_cast<uint32_t>(e.size);
    d.bytes = m_.info->durationBytes;
    d.seconds = DurationSeconds(d.bytes.data(), e.size, m_.timeCodeScale);
    m_.duration = d;
  }

  bool ScanClusters() {
    const TrackTable table(TracksInForce(source_, m_.head, m_.clusters));
    // Blocks not held already (Clusters walked to) are read a piece at a time.
    if (rules_.way != SearchRules::Way::Walk) source_.ReadAhead();
    const ScanResult r =
        ScanLastClusters({source_, size_, table, observer_}, m_.clusters, m_.timeCodeScale, m_.cluster);
    return r.end != ScanEnd::Stopped;
  }

  // The last time from what the last-cluster scan met.
  MeasureStatus Conclude() {
    const LastClusterReport& c = m_.cluster;
    if (!c.blockMet) return MeasureStatus::NoBlock;
    // Never wrapped: a time outside 32 bits is no measurement.
    const LastClusterReport::End end = c.end.value_or(LastClusterReport::End{});
    if (!c.timecodeFits || end.ticks < 0 || end.ticks > int64_t{UINT32_MAX}) return MeasureStatus::OutOfRange;
    m_.end = MeasuredEnd{static_cast<uint32_t>(end.ticks), end.exact, end.fromSimpleBlock};
    return MeasureStatus::Measured;
  }

  ByteSource& file_;
  uint64_t size_;
  MeasureObserver& observer_;
  const SearchRules& rules_;
  Measurement m_;
  HeldBytes source_;
};

}  // namespace

Measurement Measure(ByteSource& source, uint64_t size, MeasureObserver& observer, const SearchRules& rules) {
  return Driver(source, size, observer, rules).Go();
}
