// A measurement of a file as the tests look at it: through the port the
// window gives, and its end in whole ticks, 0 where nothing was measured, as
// the model gives it.
#pragma once

#include <cstdint>

#include "fileio/filerec.h"
#include "measure/measurement.h"
#include "port/window_surface.h"
#include "repair/commands.h"
#include "repair/measure_log.h"

inline uint32_t LastTicks(const Measurement& m) { return m.status == MeasureStatus::Measured ? m.end->ticks : 0; }
inline double LastExact(const Measurement& m) { return m.status == MeasureStatus::Measured ? m.end->exact : 0; }

// Measures an open file; gives the end in ticks, 0 when nothing was measured.
inline uint32_t MeasuredTicks(ProgressPort& ui, FileRec* file, Measurement* result = nullptr) {
  Measurement m = MeasureFile(file, ui);
  const uint32_t last = LastTicks(m);
  if (result) *result = std::move(m);
  return last;
}

// The end a Run shows, in whole ticks and to the nanosecond; 0 where it showed none.
inline uint32_t TicksOf(const RunReport& r) { return r.measured ? r.measured->ticks : 0; }
inline double ExactOf(const RunReport& r) { return r.measured ? r.measured->exact : 0; }
