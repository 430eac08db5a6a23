// One change to a video, whichever kind of write makes it: a region of the
// head rewritten in place by one write. A rewrite's region runs from the
// lower of the Duration's payload and Info's CRC-32 (where a true one is kept
// true) to the end of the higher; an addition's is a larger region that
// already holds the new Duration and a true CRC-32. Both are planned by one
// planner, backed up by one record, checked, written, read back and put back
// the same way; Restore's change is the same change undone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ebml/value.h"
#include "ebml/walk.h"
#include "fileio/filerec.h"
#include "matroska/head.h"
#include "repair/info_file.h"
#include "repair/rooms.h"

enum class ChangeKind { Rewrite, Addition };

// Info's CRC-32 payload as it stood before a rewrite, true or not: a
// rewrite's record keeps it, so that Restore puts back even one that was not.
struct CrcBefore {
  uint64_t pos = 0;
  std::array<uint8_t, kCrcLength> bytes{};
  bool operator==(const CrcBefore&) const = default;
};

struct Change {
  ChangeKind kind = ChangeKind::Rewrite;
  uint64_t regionPos = 0;
  std::vector<uint8_t> oldBytes;  // the region before the change
  std::vector<uint8_t> newBytes;  // the region after it; none kept in a rewrite's record
  uint64_t durationPos = 0;       // the Duration's payload once written
  uint32_t durationLength = 0;
  std::optional<uint64_t> crcPos;      // Info's CRC-32 payload, kept true inside the region
  std::optional<Room> room;            // an addition's, as planned (Restore needs the region's bytes alone)
  std::optional<CrcBefore> crcBefore;  // a rewrite's, where Info has a CRC-32

  // The Duration's payload as the region holds it before and after the change
  // (empty where those bytes do not hold it, as a rewrite's record holds no new bytes).
  std::vector<uint8_t> OldDuration() const;
  std::vector<uint8_t> NewDuration() const;
  uint64_t RegionEnd() const { return regionPos + oldBytes.size(); }
};

// A plan: the change, and the bytes of the file it was worked out from (from
// `reliedPos`: the head up to Info's end or the first Cluster; an Info far
// into the file alone). They must stand as they were just before the write,
// and stand with the change in them just after it.
struct Plan {
  Change change;
  uint64_t reliedPos = 0;
  std::vector<uint8_t> relied;
  // The relied-on bytes as the write leaves them.
  std::vector<uint8_t> Changed() const;
};

enum class PlanFault {
  NoRoom,    // no Duration and no room for one in the head
  NotThere,  // Info, or the Duration, is not where the measurement found it
  Unread,    // the bytes could not be read
};

// What the Duration is to hold: the measured end (a Duration written to the
// width it has or gets) or, undoing a rewrite, the payload it held before.
struct DurationTarget {
  double ticks = 0;
  std::optional<std::vector<uint8_t>> payload;
};

// The planner: the change that makes a head hold `target`. With `info` (the
// Info whose first Duration lies at `durationPos`, `durationLength` bytes), a
// rewrite of that payload, Info's CRC-32 made true for it when `keepCrc`;
// without, an addition in the room the head `strict` offers (its strict
// parse). `source` reads the file of `size` bytes.
struct PlanRequest {
  const InfoModel* info = nullptr;
  uint64_t durationPos = 0;
  uint32_t durationLength = 0;
  DurationTarget target;
  bool keepCrc = false;
  // An addition: Cues, or their ID, met in what the measurement read (the
  // end of a long file among it), so the Segment's data start may not move.
  bool cuesRead = false;
};
Expected<Plan, PlanFault> PlanChange(const HeadModel& strict, ByteSource& source, uint64_t size,
                                     const PlanRequest& request);

// Restore's change: `recorded` (a record's change) undone in the head as it
// stands now (`now`, parsed strictly from `source`): an addition's region put
// back as it was, a rewrite's Duration planned back with a true CRC-32 kept
// true (or one a crash left untrue for the old Duration, `crashed`, made true).
Expected<Plan, PlanFault> UndoOf(const Change& recorded, const HeadModel& now, ByteSource& source, uint64_t size,
                                 bool crashed);

// Whether a recorded change still stands in the head as it is now (`now`, its
// strict parse, where it parsed; `source` the file of `size` bytes), so that
// it may be undone: a Duration of the saved length where the record says (an
// info file left from a remuxed or replaced video must not be written into it
// at a random place), and an added Duration's region as written, byte for
// byte but for the Duration's payload and the Info CRC-32, which a later Run
// may have rewritten; or that region already as it was.
bool StillStands(const Change& recorded, const HeadModel* now, ByteSource& source, uint64_t size);

// Whether Info's CRC-32 would be true with `duration` in the payload at
// `durationPos`: a CRC-32 untrue now that these bytes make true was written
// for them, and a crash stopped the write that came with it.
bool CrcTrueWith(ByteSource& source, const InfoModel& info, uint64_t durationPos, const std::vector<uint8_t>& duration);

// The Duration payloads a record knows to have stood in the video, under its
// CRC-32 where Info had one: the old one of a rewrite, the added one of an addition.
std::vector<std::vector<uint8_t>> RecordedDurations(const InfoRecord& record);

// The record of a change and the change a record backs up: version 1 for a
// rewrite (its old Duration alone), version 2 for an addition.
InfoRecord RecordOf(const Change& change);
Change ChangeOf(const InfoRecord& record);
// Whether an existing record is the backup of this very change; of a rewrite
// of the Duration at `durationPos`.
bool BacksUp(const InfoRecord& record, const Change& change);
bool BacksUpDurationAt(const InfoRecord& record, uint64_t durationPos, uint32_t durationLength);

// Whether the file holds `bytes` at `pos` now.
bool RegionHolds(FileRec* file, uint64_t pos, const std::vector<uint8_t>& bytes);

// What a write of a plan did.
struct Written {
  bool complete = false;  // the new bytes stand, read back
  bool changed = false;   // the video differs from before (a write undone is not)
  int error = 0;          // the system's reason for a failure (0: none)
};

// Writes the plan's change in one write call and reads back what it relied
// on, with the change in it. When the write falls short or the result is not
// what was meant, the region's old bytes are put back, since half a change is
// worse than none. Flushes either way.
Written WritePlan(FileRec* file, const Plan& plan);
