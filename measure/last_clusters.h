// The last-cluster scan: the blocks of the last Clusters, read back from the
// end until the end of every track that can still reach it is seen, and
// reckoned.
#pragma once

#include <cstdint>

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

// Walks the last Clusters of `list` (oldest first) back from the end.
// `timeCodeScale` turns nanoseconds into ticks. False when the observer
// stopped it.
bool ScanLastClusters(const Reading& in, const ClusterList& list, uint32_t timeCodeScale, LastClusterReport& report);
