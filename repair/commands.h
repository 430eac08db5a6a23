// The Run and Restore commands. Any front end calls them with its WindowSurface;
// they report through it and also return what happened, for scripts and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/window_surface.h"

enum class RunOutcome {
  NoFileName,          // the name box was empty
  OpenFailed,          // the video could not be opened for reading
  NotMatroska,
  NoRepairNeeded,      // the Segment ends exactly at the end of the file
  NoDuration,          // also a file without a Segment
  NotMeasured,         // no block in the last Cluster, or a Duration of another width: nothing written
  AlreadyCorrect,      // the Duration already holds the measured value: nothing written
  Checked,             // check-only: measured and shown, nothing written
  OpenForWriteFailed,  // e.g. a read-only video
  BackupFailed,        // the info file could not be made or is not a valid backup: nothing written
  FileChanged,         // the Duration's bytes changed since they were measured: nothing written
  Rewritten,
  RewriteIncomplete,   // fewer bytes written than the Duration's length
  Cancelled,           // the window closed before anything was written
};

enum class RestoreOutcome {
  NoFileName,
  InfoMissing,
  InfoBad,             // not an info file, or it does not describe a Duration of this video
  OpenForWriteFailed,
  Restored,
  RestoreIncomplete,   // fewer bytes written than saved
  Cancelled,
};

// One row of the outcome table: the name scripts see, the account a front end
// gives, and whether the file ended well.
struct OutcomeText {
  const char* name;
  const char* detail;
  bool endedWell;
};
const OutcomeText& Describe(RunOutcome outcome);
const OutcomeText& Describe(RestoreOutcome outcome);
// Every outcome, in declaration order, for front ends and tests.
const std::vector<RunOutcome>& AllRunOutcomes();
const std::vector<RestoreOutcome>& AllRestoreOutcomes();

struct RunReport {
  RunOutcome outcome = RunOutcome::NoFileName;
  std::string fileName;
  uint32_t lastTime = 0;       // measured, in ticks
  double lastSeconds = 0;      // as shown
  double storedSeconds = 0;    // the Duration found, in seconds
  uint32_t timeCodeScale = 0;  // nanoseconds per tick
  uint64_t durationPos = 0;
  uint32_t durationLength = 0;
  uint8_t oldBytes[8] = {};
  uint8_t newBytes[8] = {};
  bool written = false;     // the video's bytes were changed
  bool backupMade = false;  // this run made the info file
  std::string lastTimeText;
  std::string playTimeText;
  std::string reason;       // the system's reason for a failure to open, create or write
};

struct RestoreReport {
  RestoreOutcome outcome = RestoreOutcome::NoFileName;
  std::string fileName;
  uint64_t durationPos = 0;
  uint32_t durationLength = 0;
  uint8_t bytes[8] = {};
  bool written = false;
  std::string reason;
};

// The click handlers of 実行 and 元に戻す call these. Each takes the file name
// and the options from the window once, at its start.
RunReport RunCommand(WindowSurface& ui);
RestoreReport RestoreCommand(WindowSurface& ui);
