// One change to a video, whichever kind of write makes it: a region of the
// head rewritten in place. A rewrite is a Duration's payload of 4 or 8 bytes,
// after which Info's CRC-32 is made true again; an addition is a larger region
// that already holds the new Duration and a true CRC-32. Both are backed up,
// checked, written, read back and put back the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "fileio/filerec.h"
#include "repair/info_crc.h"
#include "repair/info_file.h"

enum class ChangeKind { None, Rewrite, Addition };

struct Change {
  ChangeKind kind = ChangeKind::None;
  uint64_t regionPos = 0;
  std::vector<uint8_t> oldBytes;  // the region before the change
  std::vector<uint8_t> newBytes;  // the region after it; none kept for a rewrite's record
  uint64_t durationPos = 0;       // the Duration's payload once written
  uint32_t durationLength = 0;
  uint64_t crcPos = 0;  // an addition's kept Info CRC-32 payload, inside the region (0: none)
};

// The info record of a change: version 1 for a rewrite, version 2 for an addition.
InfoRecord RecordOf(const Change& change);
// The change a record backs up.
Change ChangeOf(const InfoRecord& record);
// Whether an existing record is the backup of this very change.
bool BacksUp(const InfoRecord& record, const Change& change);

// Whether the region at `pos` holds `bytes` now.
bool RegionHolds(FileRec* file, uint64_t pos, const std::vector<uint8_t>& bytes);

// Writes `bytes` at `pos` in one go and keeps a true CRC-32 true; reads them
// back and asks `holds` what else must be true. When the write falls short or
// the result is not what was meant, `before` is put back, since half a change
// is worse than none. Flushes either way. True when the new bytes stand,
// checked; `changed` tells whether the video now differs from `before`;
// `error` holds the system's reason.
bool WriteRegion(FileRec* file, uint64_t pos, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& before,
                 const InfoCrc& crc, const std::function<bool()>& holds, bool& changed, int& error);
