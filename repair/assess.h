// What a Run does with a measurement, decided without touching the file: the
// times to show, whether the stored Duration stands, and the change a write
// would make, planned on the head's bytes as the measurement read them. The
// window, the command line and the web package share it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ebml/walk.h"
#include "measure/measurement.h"
#include "port/window_surface.h"
#include "repair/change.h"
#include "repair/command_support.h"
#include "repair/commands.h"

struct Assessment {
  // Where the run ends unless it writes: none for a fix that goes on to write `plan`.
  std::optional<CommandStop<RunOutcome>> stop;
  std::optional<Plan> plan;
  // The plan rests on Info as a write needs it, parsed strictly: only then is it written.
  bool verified = false;
  bool finishing = false;  // the change finishes a write a crash stopped
  // The stored Duration stands: nothing to write, but a time a crash kept
  // from being set back is put right.
  bool standing = false;
};

// The video's own backup of a rewrite of the Duration at `durationPos`, where
// one is there to read (nullptr: none).
using OwnBackupOf = std::function<const InfoRecord*(uint64_t durationPos, uint32_t durationLength)>;

// Decides from `m` (measured from `source`, the file) and fills the report's
// times, stored Duration and planned change. A check ends at its verdict;
// `ownBackup` tells a CRC-32 a crash left untrue for a Duration the backup knows.
// A copy (`copying`) decides as a check does, without a check's log line.
Assessment Assess(const Measurement& m, ByteSource& source, ProgressPort& ui, bool checkOnly,
                  const OwnBackupOf& ownBackup, RunReport& report, bool copying = false);

// Measures the recording read through `source` (`size` bytes long) and plans
// its fix, writing nothing: the report of a check, with the planned change.
RunReport AssessRecording(ByteSource& source, uint64_t size, ProgressPort& progress);

// After a change's new bytes were written by a front end of its own (a
// browser's file handle): read back through `source` and checked as a Run
// checks its own write: the region holds the new bytes, and the head, parsed
// strictly, holds the new Duration where planned, a kept CRC-32 true.
bool ChangeStands(ByteSource& source, uint64_t size, const Change& change);
