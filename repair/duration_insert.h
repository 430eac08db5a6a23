// Plans a new Duration element in a video whose Info has none, written in
// place: the file keeps its size and nothing from the first Cluster on moves.
// Pure planning on the head bytes; the caller backs up and writes.
#pragma once

#include <cstdint>
#include <vector>

#include "matroska/head.h"
#include "repair/change.h"

// `head` holds the file's first `headLength` bytes, `fileSize` is the whole
// file's size and `ticks` the measured last time (> 0). Plans nothing (kind
// None) unless every byte it must look at or change lies inside `head` and
// before the first Cluster, Info has no Duration child, and a room applies.
// The region always holds the whole new Duration element, so a later rewrite
// of its payload stays inside what a restore puts back.
// `model` is the head parsed from those bytes.
// The change is an addition: its region, the new Duration's payload once
// written, a kept CRC-32 (recomputed in the new bytes where Info's was true),
// and the room named.
Change PlanDurationInsert(const HeadModel& model, const uint8_t* head, uint64_t headLength, uint64_t fileSize,
                          double ticks);
// The same, parsing the head first.
Change PlanDurationInsert(const uint8_t* head, uint64_t headLength, uint64_t fileSize, double ticks);
