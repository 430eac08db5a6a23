// Where a file's parts stand, as the measurement reads them: the top level
// of the head and the Segment's children, walked once each under the
// measurement's rules. The measurement, Run and Restore all find the Segment
// and its Info here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ebml/walk.h"
#include "fileio/filerec.h"
#include "matroska/head.h"

// The top level of the head. When an ID is met again, the later element wins.
struct TopLevel {
  bool ebmlFirst = true;  // false: what stands at offset 0 is no EBML header
  EbmlElement ebml;
  EbmlElement segment;  // pos 0: no Segment
  EbmlElement info;     // at the top level (the Segment scan sets the Segment's)
  EbmlElement cluster;
  uint64_t end = 0;  // where the walk stopped
};

// Called after each element a walk meets, with the position the walk goes on
// from; false stops the walk there (the window asked to close).
using WalkVisit = std::function<bool(const EbmlElement& e, uint64_t next)>;

// Walks the top level from `start` to `end`. At offset 0 only an EBML header
// may stand: anything else ends the walk before it is visited.
TopLevel ParseTopLevel(ByteSource& source, uint64_t start, uint64_t end, const WalkVisit& visit = {});

// How many Clusters back the end is looked for at most: subtitle cues start
// up to a few Clusters before the end they reach.
constexpr size_t kRecentClusters = 8;

// The Segment's children the measurement needs. When an ID is met again, the later element wins.
struct SegmentLayout {
  EbmlElement info;
  EbmlElement tracks;
  EbmlElement firstCluster;
  // The last Clusters met, oldest first (kRecentClusters at most).
  std::vector<EbmlElement> recentClusters;
  uint64_t LastClusterPos() const { return recentClusters.empty() ? 0 : recentClusters.back().pos; }
};

// Walks the Segment's children from `start` to `end` (the end of the file:
// what stands behind the Segment is stepped over like its children). A
// Cluster of unknown size is the last one: its blocks reach to the end.
// False when `visit` stopped the walk.
bool ParseSegment(ByteSource& source, uint64_t start, uint64_t end, SegmentLayout& out, const WalkVisit& visit = {});

// The Timecode of `cluster`, which stands before its blocks; none when it is
// not there whole.
std::optional<uint64_t> ClusterTimecode(ByteSource& source, const EbmlElement& cluster);

// The Info that holds `pos`, found as the measurement finds it (the last
// Segment in the head, its children walked in order), and parsed strictly:
// what Run and Restore check before and after a write.
std::optional<InfoModel> InfoHolding(FileRec* file, uint64_t pos);
