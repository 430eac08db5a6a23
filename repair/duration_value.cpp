#include "repair/duration_value.h"

#include <cstring>
#include <limits>

#include "ebml/ebml.h"

// The value goes through seconds and back at 80-bit extended precision: for
// example 9 ticks come back as exactly 9.0, where doubles would give 9.000000000000002.
static_assert(sizeof(long double) > sizeof(double), "needs x87 extended precision");

namespace {
long double ExtendedSeconds(uint32_t ticks) { return static_cast<long double>(ticks) * 0.001L; }
}  // namespace

double TicksToSeconds(uint32_t ticks) { return static_cast<double>(ExtendedSeconds(ticks)); }

double TicksToSecondsAtScale(uint32_t ticks, uint32_t timeCodeScale) {
  if (timeCodeScale == 1000000) return TicksToSeconds(ticks);
  return static_cast<double>(static_cast<long double>(ticks) * timeCodeScale / 1e9L);
}

void NewDurationBytes(uint32_t ticks, uint32_t length, uint8_t out[8]) {
  std::memset(out, 0, 8);
  const long double seconds = ExtendedSeconds(ticks);
  if (length == 4) {
    const auto rounded = static_cast<float>(seconds);
    const auto value = static_cast<float>(static_cast<long double>(rounded) * 1000.0L);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
  } else if (length == 8) {
    const auto rounded = static_cast<double>(seconds);
    const auto value = static_cast<double>(static_cast<long double>(rounded) * 1000.0L);
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  }
}

double DurationPayloadSeconds(const uint8_t* payload, uint32_t length, uint32_t timeCodeScale) {
  double stored;
  if (length == 4) {
    stored = ReadBEFloat32(payload);
  } else if (length == 8) {
    stored = ReadBEFloat64(payload);
  } else {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // The same division as the Info scan's, so the label shows the same digits.
  return stored / (1e9 / timeCodeScale);
}
