#include "port/makeformat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "port/format.h"

namespace {

// The first three decimals of a fraction rounded to six, as the text shows
// them; 1000 where the rounding reaches 1.000000 (0.9999995 and above), which
// the caller carries into the seconds: 9.999999999 reads 0:00:10.000.
int Milliseconds(double frac) {
  char scratch[16] = {};
  std::snprintf(scratch, sizeof scratch, "%f", frac);
  if (scratch[0] != '0') return 1000;
  return (scratch[2] - '0') * 100 + (scratch[3] - '0') * 10 + (scratch[4] - '0');
}

}  // namespace

int timeformat(double seconds, char* buffer) {
  if (seconds < 0) {
    Trace("makeformat 内 timeformat usec<0\n");
    return 1;
  }
  if (seconds == 0) seconds = 0;  // -0.0 reads as 0
  // Past any meaningful value, NaN and infinities show as no time at all.
  if (!(seconds < 1e15)) {
    std::snprintf(buffer, 32, "--:--:--.---");
    return 0;
  }
  auto isec = static_cast<uint64_t>(seconds);
  int ms = Milliseconds(seconds - static_cast<double>(isec));
  if (ms == 1000) {
    ++isec;
    ms = 0;
  }
  // Beyond 136 years the hours only get wider.
  std::snprintf(buffer, 32, "%llu:%.2d:%.2d.%.3d", static_cast<unsigned long long>(isec / 3600),
                static_cast<int>(isec % 3600 / 60), static_cast<int>(isec % 60), ms);
  return 0;
}

int FileTimeToText(const timespec& time, char* buffer) {
  tm local{};
  if (localtime_r(&time.tv_sec, &local) == nullptr) local = tm{};
  return std::snprintf(buffer, 512, "%d/%d/%d %d:%d:%d.%d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(time.tv_nsec / 1000000));
}
