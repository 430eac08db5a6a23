// The first steps every Run takes, in place or to a repaired copy: the video
// opened for reading, its time read, the search for a writer, the measurement
// and what is decided from it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

#include "fileio/file_identity.h"
#include "fileio/filerec.h"
#include "measure/measurement.h"
#include "port/window_surface.h"
#include "repair/assess.h"
#include "repair/command_support.h"
#include "repair/commands.h"
#include "repair/info_file.h"

class RunStart {
 public:
  using Stop = CommandStop<RunOutcome>;

  RunStart(const CommandRequest& request, ProgressPort& ui, RunReport& report);

 protected:
  // The video opened for reading and its time read; a recorder still at work
  // ends it.
  std::optional<Stop> Open();
  // The video measured and the Run decided; none where it goes on to write.
  std::optional<Stop> MeasureAndDecide();
  // A recorder that holds the video for writing: a check says so, a run writes nothing.
  std::optional<Stop> WriterAtWork();

  ProgressPort& ui_;
  RunReport& report_;
  bool checkOnly_;
  bool keepTime_;
  ScopedFileRec video_;
  timespec savedTime_{};
  bool timeRead_ = false;
  // The video as the measurement began: a recorder grows it or moves its time.
  FileIdentity identity_;
  bool identityRead_ = false;
  Measurement m_;
  Assessment decided_;

 private:
  const InfoRecord* OwnBackup(uint64_t durationPos, uint32_t durationLength);
  Stop KeepStanding(RunOutcome outcome);

  // The backup of this change found beside the video, and when it was made.
  std::optional<InfoRecord> backup_;
  timespec backupMade_{};
  bool backupLooked_ = false;
  bool searched_ = false;
};
