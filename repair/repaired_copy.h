// A repaired copy of a recording, for one whose head has no room for its
// Duration (or any other that can be fixed): the original is only read. The
// copy is the original with the planned change in it where the head has room;
// elsewhere a new head (the Duration in Info, then a Void) and the original's
// bytes from the first Cluster on. It is made under a temporary name in the
// copy's folder, checked, and renamed into place; no backup is needed.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "fileio/filerec.h"
#include "measure/measurement.h"
#include "repair/change.h"

// The copy's head grows by whole blocks where it must grow at all, so the
// original's blocks from the first Cluster on can still be shared.
constexpr uint64_t kCopyGrowth = 4096;

struct CopyPatch {
  uint64_t pos = 0;  // in the copy
  std::vector<uint8_t> bytes;
};

struct CopyPlan {
  // The copy: the original's bytes from `restFrom` on, at `restTo` (0 and 0:
  // the whole original), then the patches over them: the new head (or the
  // planned change) and Cues that follow the Clusters the new head moved.
  std::vector<CopyPatch> patches;
  uint64_t restFrom = 0;
  uint64_t restTo = 0;
  uint64_t size = 0;  // the copy's length
  // The new Duration in the copy.
  uint64_t durationPos = 0;
  uint32_t durationLength = 0;
  std::vector<uint8_t> duration;
};

// The copy of the recording measured as `m` whose Duration holds `ticks`:
// with `inPlace` (a change planned and checked on its head), that change in
// an exact copy; otherwise a new head, built on the head's strict parse
// (`strict`) or, past damaged bytes the measurement stepped over, on its own
// parse (the damaged bytes left out). None where no sound head can be made
// (Cues in the head or a SeekHead behind the Clusters that would have to
// follow them, a Duration of another width).
// `file` reads the recording, for Cues behind the Clusters.
std::optional<CopyPlan> PlanCopy(const Measurement& m, ByteSource& file, const HeadModel* strict, const Plan* inPlace,
                                 double ticks);

// Writes `plan`'s copy of `original` to `output` (which must not exist) by way
// of a temporary in its folder; true once it is renamed into place, checked.
// With `time`, the copy is given that modification time. `error` gives the
// system's reason, `cloned` whether the blocks are shared.
bool WriteCopy(FileRec* original, const CopyPlan& plan, const std::string& output, const timespec* time, int& error,
               bool& cloned);
