/*
 * Tells whether a stored duration fits the measured end neither as an end time nor as a length
 * counted from the first Cluster's time.
 */
#include <cmath>

#include "measure/measurement.h"

bool DurationContradicted(const Measurement& m) {
  if (m.status != MeasureStatus::Measured || !m.end || m.end->ticks == 0 || !m.duration || !m.duration->seconds)
    return false;
  const double stored = *m.duration->seconds;
  const double secondsPerTick = m.timeCodeScale / 1e9;
  const double end = m.end->ticks * secondsPerTick;
  const auto near = [&](double seconds) { return std::fabs(stored - seconds) <= kFinishedSlackSeconds; };
  if (near(end)) return false;
  // While the first time is unknown this is true, which makes Measure read it.
  return !m.firstClusterTimecode || !near(end - static_cast<double>(*m.firstClusterTimecode) * secondsPerTick);
}
