// The rooms a new Duration can take in a head that has none, in the order
// they are tried: a Void that Info keeps for it (ffmpeg), the bytes an
// over-wide size field of Info frees (GStreamer streamable=true), a Void at
// the top of the Segment (the elements in between shift, and SeekHead entries
// follow them), and the Segment's 8-byte unknown size written as the 1-byte
// form (browser recordings; not when Cues would need changing), and then
// room anywhere else before the first Cluster: a Void at any depth alone, or
// Voids and over-wide size fields together (head_tree.h lays the head out
// again). Pure planning on the head's bytes: the file keeps its size and
// nothing from the first Cluster on moves.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "matroska/head.h"

// Where an addition's bytes for the new element come from, in the order they are tried.
// HeadVoid: one Void anywhere else before the first Cluster (inside Tracks or
// a TrackEntry too); Gathered: Voids and over-wide size fields taken together.
enum class RoomKind { InfoVoid, InfoSizeField, TopVoid, SegmentSizeField, HeadVoid, Gathered };

// "info_void", "info_size_field", "top_void", "segment_size_field", "head_void", "gathered".
const char* RoomName(RoomKind room);

// An addition's room: the Void, Info's size field or the Segment's size field
// that gave the bytes, as it stands before the change.
struct Room {
  RoomKind kind = RoomKind::InfoVoid;
  uint64_t pos = 0;
  uint64_t length = 0;
};

// The head as a room makes it.
struct RoomImage {
  std::vector<uint8_t> image;  // the head's bytes after the write
  uint64_t spanPos = 0;        // the bytes this room rewrites by definition
  uint64_t spanEnd = 0;
  uint64_t payloadPos = 0;  // the new Duration's payload
  uint32_t length = 0;
  std::optional<uint64_t> crcPos;  // Info's CRC-32 payload, kept true
  Room room;
};

// The first room that works in `head` (the file's first bytes, `strict` their
// strict parse) for a Duration of `ticks`, its new head parsed again and found
// sound: one Duration holding the value where planned, the same first Cluster,
// true CRC-32s kept true, SeekHead entries that named their element still
// naming it.
// `cuesRead`: the Cues ID was met in bytes read past `head` (the end of a
// long file), so the Segment's data start may not move.
std::optional<RoomImage> FindRoom(const HeadModel& strict, const std::vector<uint8_t>& head, double ticks,
                                  bool cuesRead);
