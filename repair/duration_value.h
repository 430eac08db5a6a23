// The measured tick count as the number written into a Duration.
#pragma once

#include <cstdint>

// Seconds of `ticks` at one tick per millisecond, from the extended product.
double TicksToSeconds(uint32_t ticks);
// The new payload, most significant byte first, for a Duration of 4 or 8 bytes.
void NewDurationBytes(uint32_t ticks, uint32_t length, uint8_t out[8]);
// The same for an end measured between ticks: the nearest float of the width.
// A whole number of ticks gives the bytes above.
void NewDurationBytes(double ticks, uint32_t length, uint8_t out[8]);
// Whether a stored Duration already says the measured end: the bytes the
// write would put there, or a value within a nanosecond of it.
bool DurationSaysEnd(const uint8_t* payload, uint32_t length, double ticks, uint32_t timeCodeScale);
// Seconds of an end measured as exactly as `ticks` (see NewDurationBytes).
double ExactTicksToSeconds(double ticks, uint32_t timeCodeScale);
// Seconds of `ticks` at the file's timecode scale (nanoseconds per tick).
double TicksToSecondsAtScale(uint32_t ticks, uint32_t timeCodeScale);
// Seconds of a stored Duration's payload (a big-endian float of 4 or 8 bytes)
// at the file's timecode scale, as the Info scan reads it; NaN for another width.
double DurationPayloadSeconds(const uint8_t* payload, uint32_t length, uint32_t timeCodeScale);
