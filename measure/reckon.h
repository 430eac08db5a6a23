// The reckoning of ends: from the blocks of the last Clusters read, each
// track's latest end of a whole frame that plays, and the latest of them.
#pragma once

#include <cstdint>
#include <deque>

#include "measure/blocks.h"
#include "measure/measure.h"

// The latest end over the Clusters read, oldest first.
void Reckon(const std::deque<ClusterBlocks>& read, uint32_t scale, const TrackTable& tracks, LastClusterReport& report);
