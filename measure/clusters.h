// The Clusters the reckoning reads: the Segment's first one and the last
// ones, the last of them perhaps left open by a live writer, found by walking
// the Segment's children from its first Cluster on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ebml/walk.h"

// How many Clusters back the end is looked for at most: subtitle cues start
// up to a few Clusters before the end they reach.
constexpr size_t kRecentClusters = 8;

// Which way the last Clusters were found.
enum class ClusterWay {
  Walked,      // by the walk from the Segment's first Cluster
  FromEnd,     // from the end of the file
  PastDamage,  // from the end, where the walk from the start stopped at damage
};

struct ClusterList {
  std::optional<EbmlElement> first;  // the Segment's first Cluster
  // The last Clusters met, oldest first (kRecentClusters at most). A last one
  // of unknown size was left open: its blocks reach to the end of the file.
  std::vector<EbmlElement> recent;
  // An Info or Tracks met among the Clusters: later than the head's, it is
  // the one in force, as a walk of the Segment takes it.
  std::optional<EbmlElement> laterInfo;
  std::optional<EbmlElement> laterTracks;
  bool cuesMet = false;  // Cues among the Clusters or behind them
  bool stopped = false;  // the visit stopped the walk
  // Where the walk ended at a byte no element begins with (a zero byte, an
  // ID of 5 to 8 bytes) before the end of the file: damage, or zeros to the end.
  std::optional<uint64_t> brokenAt;
  ClusterWay way = ClusterWay::Walked;
  uint64_t reads = 0;  // the reads the search made
  uint64_t LastPos() const { return recent.empty() ? 0 : recent.back().pos; }
};

// Called after each element the walk meets, with the position it goes on
// from; false stops it.
using ClusterVisit = std::function<bool(uint64_t next)>;

// Walks the Segment's children from its first Cluster, at `from`, to `end`
// (the end of the file: what stands behind the Segment is stepped over like
// its children). A Cluster of unknown size is the last one.
ClusterList WalkClusters(ByteSource& source, uint64_t from, uint64_t end, const ClusterVisit& visit);

// The Timecode of `cluster`, which stands before its blocks; none when it is
// not there whole.
std::optional<uint64_t> ClusterTimecode(ByteSource& source, const EbmlElement& cluster);
