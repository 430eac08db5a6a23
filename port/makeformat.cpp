#include "port/makeformat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "port/format.h"

namespace {

// The first three decimals of a fraction rounded to six, as the text shows them:
// 0.9999995 and above reads 1.000000 and so .000, with no carry into the seconds.
int Milliseconds(double frac) {
  char scratch[16] = {};
  std::snprintf(scratch, sizeof scratch, "%f", frac);
  return (scratch[2] - '0') * 100 + (scratch[3] - '0') * 10 + (scratch[4] - '0');
}

}  // namespace

int timeformat(double seconds, char* buffer) {
  if (seconds < 0) {
    Trace("makeformat 内 timeformat usec<0\n");
    return 1;
  }
  if (seconds == 0) seconds = 0;  // -0.0 reads as 0
  if (seconds < 4294967296.0) {
    const auto isec = static_cast<uint32_t>(seconds);
    const uint32_t h = isec / 3600, m = (isec % 3600) / 60, s = isec % 60;
    const double frac = seconds - static_cast<double>(h * 3600 + m * 60 + s);
    std::snprintf(buffer, 32, "%d:%.2d:%.2d.%.3d", static_cast<int>(h), static_cast<int>(m), static_cast<int>(s),
                  Milliseconds(frac));
    return 0;
  }
  // Beyond 136 years the hours get wider; past any meaningful value, NaN and
  // infinities show as no time at all.
  if (seconds < 1e15) {
    const auto isec = static_cast<uint64_t>(seconds);
    const double frac = seconds - static_cast<double>(isec);
    std::snprintf(buffer, 32, "%llu:%.2d:%.2d.%.3d", static_cast<unsigned long long>(isec / 3600),
                  static_cast<int>(isec % 3600 / 60), static_cast<int>(isec % 60), Milliseconds(frac));
    return 0;
  }
  std::snprintf(buffer, 32, "--:--:--.---");
  return 0;
}

int FileTimeToText(const timespec& time, char* buffer) {
  tm local{};
  if (localtime_r(&time.tv_sec, &local) == nullptr) local = tm{};
  return std::snprintf(buffer, 512, "%d/%d/%d %d:%d:%d.%d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(time.tv_nsec / 1000000));
}
