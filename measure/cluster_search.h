// How the last Clusters are found: from the end of the file where that
// proves itself, else by the walk from the Segment's first Cluster; a walk
// that stops at damage gives way to the end's answer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "matroska/head.h"
#include "measure/clusters.h"
#include "measure/held_bytes.h"
#include "measure/search_rules.h"
#include "measure/tail.h"

class MeasureObserver;

struct SearchInputs {
  HeldBytes& held;
  uint64_t size;
  const HeadModel& head;
  uint64_t headLength;  // the head's bound: its bytes are read as the walks need them
  MeasureObserver& observer;
  const SearchRules& rules;
  std::function<int(uint64_t pos)> percent;  // the gauge while the Segment is walked
};

// The last Clusters of the head's Segment, and which way they were found.
ClusterList FindLastClusters(const SearchInputs& in);

// The tracks in force for `list`: a Tracks met among its Clusters over the head's.
std::vector<TrackModel> TracksInForce(ByteSource& source, const HeadModel& head, const ClusterList& list);
