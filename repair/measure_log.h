// The measurement's account on the front end's port: the designed log lines
// and trace lines, written from what it found, its stages, its gauge, and the
// user's wish to stop.
#pragma once

#include <optional>

#include "fileio/filerec.h"
#include "measure/measurement.h"
#include "port/window_surface.h"

class MeasureLog : public MeasureObserver {
 public:
  explicit MeasureLog(ProgressPort& ui) : ui_(ui) {}
  bool Reached(MeasureStep step, const Measurement& m) override;
  bool Walking(std::optional<int> percent) override;

 private:
  // A stage is done: the indicator moves on and the window gets its turn.
  bool StageDone(int stage);
  ProgressPort& ui_;
};

// Measures an open file, its account on `ui`.
Measurement MeasureFile(FileRec* file, ProgressPort& ui);
