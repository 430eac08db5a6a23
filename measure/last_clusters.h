// The last-cluster scan: the blocks of the last Clusters, read back from the
// end until the end of every track that can still reach it is seen, and
// reckoned.
#pragma once

#include <cstdint>
#include <optional>

#include "ebml/walk.h"
#include "measure/clusters.h"
#include "measure/measurement.h"
#include "measure/tracks.h"

// What the scan reads from: the file's bytes, its size, its tracks, and the
// observer its walks report to.
struct Reading {
  ByteSource& source;
  uint64_t size;
  const TrackTable& tracks;
  MeasureObserver& observer;
};

enum class ScanEnd {
  Stopped,  // by the observer
  Done,
  RanOut,  // the Clusters given ran out before the look-back was done, short of the Segment's first
};

struct ScanResult {
  ScanEnd end = ScanEnd::Done;
  // Where the walk through Clusters left open met a byte no element begins
  // with, before the end of the file.
  std::optional<uint64_t> brokenAt;
};

// Walks the last Clusters of `list` (oldest first) back from the end.
// `timeCodeScale` turns nanoseconds into ticks.
ScanResult ScanLastClusters(const Reading& in, const ClusterList& list, uint32_t timeCodeScale,
                            LastClusterReport& report);
