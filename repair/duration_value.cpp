#include "repair/duration_value.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "ebml/value.h"
#include "matroska/head.h"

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

namespace {
void PutFloat(float value, uint8_t out[8]) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
}

void PutDouble(double value, uint8_t out[8]) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
}

// A Duration is a float of 4 or 8 bytes; an empty payload is no Duration of ours.
Value<double> DurationFloat(const uint8_t* payload, uint32_t length) {
  if (length != 4 && length != 8) return {};
  return FloatPayload({payload, length});
}

bool Whole(double ticks) { return ticks >= 0 && ticks <= 4294967295.0 && ticks == std::floor(ticks); }
}  // namespace

void NewDurationBytes(uint32_t ticks, uint32_t length, uint8_t out[8]) {
  std::memset(out, 0, 8);
  const long double seconds = ExtendedSeconds(ticks);
  if (length == 4) {
    const auto rounded = static_cast<float>(seconds);
    PutFloat(static_cast<float>(static_cast<long double>(rounded) * 1000.0L), out);
  } else if (length == 8) {
    const auto rounded = static_cast<double>(seconds);
    PutDouble(static_cast<double>(static_cast<long double>(rounded) * 1000.0L), out);
  }
}

void NewDurationBytes(double ticks, uint32_t length, uint8_t out[8]) {
  // Whole ticks keep the bytes every earlier release wrote for them.
  if (Whole(ticks)) return NewDurationBytes(static_cast<uint32_t>(ticks), length, out);
  std::memset(out, 0, 8);
  if (length == 4) PutFloat(static_cast<float>(ticks), out);
  if (length == 8) PutDouble(ticks, out);
}

bool DurationSaysEnd(const uint8_t* payload, uint32_t length, double ticks, uint32_t timeCodeScale) {
  uint8_t written[8];
  NewDurationBytes(ticks, length, written);
  if (std::memcmp(written, payload, length) == 0) return true;
  const Value<double> stored = DurationFloat(payload, length);
  if (!stored) return false;
  // A nanosecond is the grain of the measurement; closer than that, another
  // muxer's rounding of the same end is the same end.
  return std::fabs(*stored - ticks) * timeCodeScale <= 1.0;
}

double ExactTicksToSeconds(double ticks, uint32_t timeCodeScale) {
  if (Whole(ticks)) return TicksToSecondsAtScale(static_cast<uint32_t>(ticks), timeCodeScale);
  return static_cast<double>(static_cast<long double>(ticks) * timeCodeScale / 1e9L);
}

double DurationPayloadSeconds(const uint8_t* payload, uint32_t length, uint32_t timeCodeScale) {
  return DurationSeconds(payload, length, timeCodeScale).value_or(std::numeric_limits<double>::quiet_NaN());
}
