// Plans a new Duration element in a video whose Info has none, written in
// place: the file keeps its size and nothing from the first Cluster on moves.
// Pure planning on the head bytes; the caller backs up and writes.
#pragma once

#include <cstdint>
#include <vector>

#include "matroska/head.h"

// Where the bytes for the new element come from, in the order they are tried.
enum class RoomKind { None, InfoVoid, InfoSizeField, TopVoid, SegmentSizeField };

// "info_void", "info_size_field", "top_void", "segment_size_field", "none".
const char* RoomName(RoomKind room);

struct InsertPlan {
  RoomKind room = RoomKind::None;
  uint64_t regionPos = 0;           // first changed byte
  std::vector<uint8_t> oldBytes;    // the region as it stands
  std::vector<uint8_t> newBytes;    // same length
  uint64_t durationPayloadPos = 0;  // where the new Duration's payload lies after the write
  uint32_t durationLength = 0;      // 4 or 8
  uint64_t roomPos = 0;             // the Void, Info's size field or the Segment's size field, for the log
  uint64_t roomLength = 0;
  uint64_t sourceInfoPos = 0;  // the Info the Duration goes into, as it stands now
  // Whether Info keeps a true CRC-32 (recomputed in newBytes).
  bool infoCrcTrue = false;
  uint64_t infoCrcPos = 0;  // the kept CRC-32's payload once written, as the walk found it
};

// `head` holds the file's first `headLength` bytes, `fileSize` is the whole
// file's size and `ticks` the measured last time (> 0). Plans nothing (room
// None) unless every byte it must look at or change lies inside `head` and
// before the first Cluster, Info has no Duration child, and a room applies.
// The region always holds the whole new Duration element, so a later rewrite
// of its payload stays inside what a restore puts back.
// `model` is the head parsed from those bytes.
InsertPlan PlanDurationInsert(const HeadModel& model, const uint8_t* head, uint64_t headLength, uint64_t fileSize,
                              double ticks);
// The same, parsing the head first.
InsertPlan PlanDurationInsert(const uint8_t* head, uint64_t headLength, uint64_t fileSize, double ticks);
