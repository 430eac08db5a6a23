// The reckoning of ends: from the blocks of the last Clusters read, each
// track's latest end of a whole frame that plays, and the latest of them.
#pragma once

#include <cstdint>
#include <deque>

#include "measure/blocks.h"
#include "measure/measurement.h"
#include "measure/tracks.h"

// The latest end over the Clusters read, oldest first; `last` is the last of
// them that holds a whole block (read.size(): none does).
void Reckon(const std::deque<ClusterBlocks>& read, size_t last, uint32_t scale, const TrackTable& tracks,
            LastClusterReport& report);
