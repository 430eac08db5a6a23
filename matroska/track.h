// What a TrackEntry says: the track's number, the lengths its frames are
// given, and the facts of its codec that a frame's length depends on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The facts of one TrackEntry that a frame's length depends on. A missing
// element keeps its zero; an Audio element's missing rate and channels are
// Matroska's defaults.
struct TrackFacts {
  std::string codecId;                 // CodecID, e.g. "A_OPUS"
  std::vector<uint8_t> codecPrivate;   // CodecPrivate
  double samplingFrequency = 0;        // Audio/SamplingFrequency (Hz)
  double outputSamplingFrequency = 0;  // Audio/OutputSamplingFrequency (Hz)
  uint64_t channels = 0;               // Audio/Channels
  uint64_t bitDepth = 0;               // Audio/BitDepth
  bool operator==(const TrackFacts&) const = default;
};

struct TrackModel {
  uint64_t number = 0;
  uint64_t defaultDuration = 0;  // nanoseconds; 0: none
  uint64_t codecDelay = 0;       // nanoseconds
  TrackFacts facts;
  bool operator==(const TrackModel&) const = default;
};
