// One change to a video, whichever kind of write makes it: a region of the
// head rewritten in place by one write. A rewrite's region runs from the
// lower of the Duration's payload and Info's CRC-32 (where a true one is kept
// true) to the end of the higher; an addition's is a larger region that
// already holds the new Duration and a true CRC-32. Both are backed up,
// checked, written, read back and put back the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "fileio/filerec.h"
#include "matroska/head.h"
#include "repair/info_file.h"

enum class ChangeKind { None, Rewrite, Addition };

// Where an addition's bytes for the new element come from, in the order they are tried.
enum class RoomKind { None, InfoVoid, InfoSizeField, TopVoid, SegmentSizeField };

// "info_void", "info_size_field", "top_void", "segment_size_field", "none".
const char* RoomName(RoomKind room);

struct Change {
  ChangeKind kind = ChangeKind::None;
  uint64_t regionPos = 0;
  std::vector<uint8_t> oldBytes;  // the region before the change
  std::vector<uint8_t> newBytes;  // the region after it; none kept for a rewrite's record
  uint64_t durationPos = 0;       // the Duration's payload once written
  uint32_t durationLength = 0;
  uint64_t crcPos = 0;  // the kept Info CRC-32 payload, inside the region (0: none)
  // An addition's room: the Void, Info's size field or the Segment's size field
  // that gave the bytes, as it stands now. Not kept in the record: Restore
  // needs the region's bytes alone.
  RoomKind room = RoomKind::None;
  uint64_t roomPos = 0;
  uint64_t roomLength = 0;

  // The Duration's payload as the region holds it before and after the change
  // (empty where those bytes do not hold it, as a rewrite's record holds no new bytes).
  std::vector<uint8_t> OldDuration() const;
  std::vector<uint8_t> NewDuration() const;
};

// The rewrite that puts `duration` into the payload at `durationPos` of
// `info` (read strictly from `file`), with Info's CRC-32 made true for it
// when `keepCrc`: the span as it is now and as it will be. None when the file
// could not be read there.
std::optional<Change> PlanRewrite(FileRec* file, const InfoModel& info, uint64_t durationPos,
                                  const std::vector<uint8_t>& duration, bool keepCrc);

// Whether Info's CRC-32 would be true with `duration` in the payload at
// `durationPos`: a CRC-32 untrue now that these bytes make true was written
// for them, and a crash stopped the write that came with it.
bool CrcTrueWith(FileRec* file, const InfoModel& info, uint64_t durationPos, const std::vector<uint8_t>& duration);

// The Duration payloads a record knows to have stood in the video, under its
// CRC-32 where Info had one: the old one of a rewrite, the added one of an addition.
std::vector<std::vector<uint8_t>> RecordedDurations(const InfoRecord& record);

// The info record of a change: version 1 for a rewrite, version 2 for an addition.
InfoRecord RecordOf(const Change& change);
// The change a record backs up.
Change ChangeOf(const InfoRecord& record);
// Whether an existing record is the backup of this very change.
bool BacksUp(const InfoRecord& record, const Change& change);

// Whether the region at `pos` holds `bytes` now.
bool RegionHolds(FileRec* file, uint64_t pos, const std::vector<uint8_t>& bytes);

// Writes `bytes` at `pos` in one write call; reads them back as one and asks
// `holds` what else must be true. When the write falls short or
// the result is not what was meant, `before` is put back, since half a change
// is worse than none. Flushes either way. True when the new bytes stand,
// checked; `changed` tells whether the video now differs from `before`;
// `error` holds the system's reason.
bool WriteRegion(FileRec* file, uint64_t pos, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& before,
                 const std::function<bool()>& holds, bool& changed, int& error);
