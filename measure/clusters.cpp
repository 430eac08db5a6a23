#include "measure/clusters.h"

#include "ebml/value.h"
#include "matroska/elements.h"

ClusterList WalkClusters(ByteSource& source, uint64_t from, uint64_t end, const ClusterVisit& visit) {
  ClusterList out;
  ChildWalk walk(source, from, end, RulesFor(ParseMode::Measure, Master::Segment));
  EbmlElement e;
  while (walk.Next(e)) {
    if (e.id == mkv_id::kInfo) {
      out.laterInfo = e;
    } else if (e.id == mkv_id::kTracks) {
      out.laterTracks = e;
    } else if (e.id == mkv_id::kCues) {
      out.cuesMet = true;
    } else if (e.id == mkv_id::kCluster) {
      out.recent.push_back(e);
      if (out.recent.size() > kRecentClusters) out.recent.erase(out.recent.begin());
      if (!out.first) out.first = e;
      // A Cluster left open by a live writer cannot be stepped over, whatever
      // the width of its size field: it is the last one.
      if (e.unknownSize) return out;
    }
    if (visit && !visit(walk.Position())) {
      out.stopped = true;
      return out;
    }
  }
  // A header the walk cannot step over: where it stands (one without a size
  // field was given; the walk stands past it).
  const WalkEnd why = walk.Reason();
  if (why == WalkEnd::ZeroSizeByte || why == WalkEnd::LongId) {
    const uint64_t at = e.idLength != 0 && e.sizeLength == 0 ? e.pos : walk.Position();
    if (at < end) out.brokenAt = at;
  }
  return out;
}

std::optional<uint64_t> ClusterTimecode(ByteSource& source, const EbmlElement& cluster) {
  if (cluster.sizeLength == 0) return std::nullopt;
  ChildWalk walk(source, cluster.DataPos(), cluster.unknownSize ? UINT64_MAX : cluster.End(),
                 RulesFor(ParseMode::Measure, Master::Cluster));
  EbmlElement e;
  while (walk.Next(e) && e.id != mkv_id::kSimpleBlock && e.id != mkv_id::kBlockGroup) {
    if (e.id != mkv_id::kTimecode) continue;
    const Value<uint64_t> timecode = ReadUnsigned(source, e);
    if (!timecode) return std::nullopt;
    return *timecode;
  }
  return std::nullopt;
}
