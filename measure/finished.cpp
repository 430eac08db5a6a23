#include <cmath>

#include "measure/measure.h"

bool DurationContradicted(const Measurement& m) {
  const DurationSite& d = m.duration;
  if (m.status != MeasureStatus::Measured || m.lastTime == 0 || (d.length != 4 && d.length != 8)) return false;
  const double secondsPerTick = m.timeCodeScale / 1e9;
  const double end = m.lastTime * secondsPerTick;
  const auto near = [&](double seconds) { return std::fabs(d.storedSeconds - seconds) <= kFinishedSlackSeconds; };
  if (near(end)) return false;
  return !m.firstClusterTimecode || !near(end - static_cast<double>(*m.firstClusterTimecode) * secondsPerTick);
}
