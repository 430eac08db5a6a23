// The Run and Restore commands. A front end gives a request and a progress
// port; the command logs and moves the gauge through the port and returns what
// happened, with the messages the user is to see, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <optional>

#include "measure/measurement.h"
#include "port/window_surface.h"
#include "repair/change.h"

enum class RunOutcome {
  NoFileName,      // the name box was empty
  OpenFailed,      // the video could not be opened for reading
  NotRegularFile,  // a device, a FIFO or a socket: refused before it is opened
  NotMatroska,
  EmptyFile,           // a file of no bytes: a recording not begun, or one whose data never reached the disk
  NoRepairNeeded,      // the Segment ends exactly at the end of the file, its Duration as its content shows
  NoDuration,          // also a file without a Segment
  NotMeasured,         // no block in the last Cluster, or a Duration of another width: nothing written
  AlreadyCorrect,      // the Duration already holds the measured value: nothing written
  Checked,             // check-only: measured and shown, nothing written
  OpenForWriteFailed,  // e.g. a read-only video
  BackupFailed,        // the info file could not be made or is not a valid backup: nothing written
  FileChanged,         // the file changed since it was measured: nothing written
  Rewritten,
  RewriteIncomplete,  // fewer bytes written than the Duration's length, or not what was meant
  CheckedAddable,     // check-only, no Duration stored: one would be added
  Added,              // a Duration written where there was none
  NoRoom,             // no Duration and no room for one in the head: nothing written
  NothingToMeasure,   // no whole block in the Clusters read, Duration or not: nothing written
  Recording,          // another process holds the video open for writing: nothing written
  Busy,               // another command held the video for the whole wait: nothing done
  Copied,             // a repaired copy was written under the name asked for; the video left as it was
  CopyFailed,         // the copy could not be made: nothing left under its name, the video left as it was
  Cancelled,          // the window closed before anything was written
};

enum class RestoreOutcome {
  NoFileName,
  NotRegularFile,
  InfoMissing,
  InfoBad,      // not an info file, or it does not describe a Duration of this video
  InfoForeign,  // only backups of other files, or of this one before it was cut or changed: nothing written
  OpenForWriteFailed,
  Restored,
  RestoreIncomplete,  // fewer bytes written than saved
  Recording,
  Busy,
  Cancelled,
};

// One row of the outcome table: the name scripts see, the account a front end
// gives, whether the file ended well, and the designed message the command
// ends with (nullptr: none, as for a check or a stop at the user's wish).
struct OutcomeText {
  const char* name;
  const char* detail;
  bool endedWell;
  const char* message;
};
const OutcomeText& Describe(RunOutcome outcome);
const OutcomeText& Describe(RestoreOutcome outcome);
// Every outcome, in declaration order, for front ends and tests.
const std::vector<RunOutcome>& AllRunOutcomes();
const std::vector<RestoreOutcome>& AllRestoreOutcomes();

// What a front end asks of a command, taken from its own state once, at the start.
struct CommandRequest {
  std::string path;
  bool checkOnly = false;  // measure and show, write nothing (Run only)
  bool keepTime = true;    // put the file's modification time back after a write
  // Run only: write a repaired copy under this name and leave the video as it is.
  std::string output = {};
};

// What was measured, as the front ends show it.
struct MeasuredTimes {
  uint32_t ticks = 0;          // whole ticks
  double exact = 0;            // the end to the nanosecond, in ticks: what is written
  double seconds = 0;          // as shown
  uint32_t timeCodeScale = 0;  // nanoseconds per tick
  std::vector<TrackEnd> ends;  // each track's end, and where it came from
};

struct RunReport {
  RunOutcome outcome = RunOutcome::NoFileName;
  // The messages for the user, in order: any on the way, then the end's.
  std::vector<std::string> messages;
  bool forgetName = false;  // the name box is emptied: the file is no Matroska file
  std::string fileName;
  // The measured time, once shown.
  std::optional<MeasuredTimes> measured;
  // The stored Duration as weighed against the measured time (a rewrite's).
  std::optional<StoredDuration> stored;
  // What was planned: a Duration's payload rewritten (with a kept CRC-32), or
  // one added where there was none, with the room it took. Planned is not
  // written: `written` says whether it was.
  std::optional<Change> change;
  bool written = false;         // the video's bytes were changed
  bool backupMade = false;      // this run made the info file
  std::string backupPath;       // the backup made or kept ("" for none)
  bool noDuration = false;      // Info holds no Duration: no stored time to show
  bool timeNotSetBack = false;  // written, but the modification time could not be put back
  std::string timeReason;       // why it was not: the system's reason, or the time the file system kept
  std::string writersUnknown;   // why other writers could not be checked ("": they were), in English
  // The video's folder takes no new file: the backup lies in the state folder.
  bool backupOutOfFolder = false;
  std::string lastTimeText;
  std::string playTimeText;
  std::string reason;         // the system's reason for a failure to open, create or write
  std::string output;         // the repaired copy asked for ("" for none)
  bool outputMade = false;    // it stands under that name
  bool outputCloned = false;  // it shares the video's blocks
};

struct RestoreReport {
  RestoreOutcome outcome = RestoreOutcome::NoFileName;
  std::vector<std::string> messages;
  std::string fileName;
  // The change the backup records, as read. Restore puts its old bytes back:
  // a rewrite's Duration, or an addition's region.
  std::optional<Change> change;
  bool written = false;
  std::string backupPath;       // the backup read ("" for none)
  bool timeNotRead = false;     // the modification time could not be read to keep it
  bool timeNotSetBack = false;  // nor put back after the write
  std::string timeReason;       // why the time was not read or kept
  std::string writersUnknown;   // why other writers could not be checked ("": they were), in English
  std::string reason;
};

RunReport RunCommand(const CommandRequest& request, ProgressPort& progress);
RestoreReport RestoreCommand(const CommandRequest& request, ProgressPort& progress);
