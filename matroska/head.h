// The model of a Matroska file's head: what the EBML header, the Segment and
// its children before the first Cluster say, read once into typed values.
// How lenient a parse is comes from one choice, its ParseMode; every walk
// rule the tool uses is chosen here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ebml/walk.h"

enum class ParseMode {
  // The measurement's: every child is given as the bytes read make it, and a
  // walk ends only where it cannot go on. A cut or odd file is still measured.
  Measure,
  // Before and after a write: only what is well-formed counts, and a CRC-32
  // is checked against the data it covers.
  Strict,
};

// The masters a parse walks; each mode has its rules for each.
enum class Master {
  Top,      // the file's top level
  Segment,  // the Segment's children
  Info,
  Tracks,  // Tracks, its TrackEntries and their children
};
WalkRules RulesFor(ParseMode mode, Master master);

// The Cluster walks of the measurement: the blocks of the last Clusters.
// Headers cut by the end of the file end the walk; a long ID or an unknown
// size is stepped over; a child past its parent is still read, and ends the walk.
constexpr WalkRules kClusterWalk{.keepOverflow = true, .stepLongIds = true, .stepUnknownSize = true};
// A BlockGroup's children: a child that claims more than its parent holds is no part of it.
constexpr WalkRules kBlockGroupWalk{};

// TimecodeScale's value where Info holds none: nanoseconds per tick.
constexpr uint32_t kDefaultTimecodeScale = 1000000;

// A CRC-32 element's payload: 4 bytes, little-endian.
constexpr uint64_t kCrcLength = 4;
// The head: the file's first bytes, read once, where the top level and
// everything a new Duration may need lie.
constexpr uint64_t kHeadLimit = 1048576;

// CRC-32 as Matroska uses it (IEEE, reflected).
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

struct InfoModel {
  EbmlElement element;
  std::vector<EbmlElement> children;  // as walked
  WalkEnd end = WalkEnd::Done;        // why the walk of its children ended
  // The first Duration, where it lies inside Info and its payload was read whole.
  std::optional<EbmlElement> duration;
  uint8_t durationBytes[8] = {};  // its payload, file order; none kept past 8 bytes
  uint32_t durations = 0;         // Duration children met
  // The stored TimecodeScale, in whatever order it stands among the children.
  std::optional<uint64_t> storedScale;
  // A CRC-32 of 4 bytes as the first child; Strict only: whether it holds now.
  std::optional<EbmlElement> crc;
  bool crcTrue = false;
  bool Found() const { return element.Found(); }
  // The scale in force: the stored one when it is a 32-bit number other than 0, else the default.
  uint32_t ScaleInForce() const;
  // Strict: every child whole and inside Info, and a CRC-32 nowhere but first.
  bool WellFormed() const { return wellFormed; }
  bool wellFormed = false;
};

// Reads Info's children.
InfoModel ParseInfo(ByteSource& source, const EbmlElement& info, ParseMode mode);

// What a TrackEntry says, for the lengths of its frames.
struct TrackModel {
  uint64_t number = 0;
  uint64_t defaultDuration = 0;  // nanoseconds; 0: none
  uint64_t codecDelay = 0;       // nanoseconds
  std::string codecId;
  std::vector<uint8_t> codecPrivate;
  double samplingFrequency = 0;
  double outputSamplingFrequency = 0;
  uint64_t channels = 0;
  uint64_t bitDepth = 0;
};

// The TrackEntries that name a track, in order. A Tracks too large to be
// worth reading gives none.
std::vector<TrackModel> ParseTracks(ByteSource& source, const EbmlElement& tracks, ParseMode mode);

struct SeekEntry {
  uint32_t id = 0;        // the SeekID
  uint64_t position = 0;  // relative to the Segment's data start
  uint64_t valuePos = 0;  // SeekPosition's payload
  uint32_t width = 0;
};

struct SeekHeadModel {
  EbmlElement element;
  bool crcTrue = false;
  std::vector<SeekEntry> entries;
};

// The head as a write needs it: the EBML header naming Matroska or WebM, the
// Segment right behind it, its children up to the first Cluster, all whole
// inside the bytes given; exactly one Info.
struct HeadModel {
  std::string docType;
  EbmlElement segment;
  std::vector<EbmlElement> top;  // the Segment's children before the first Cluster
  InfoModel info;
  bool seekHeadsReadable = true;
  std::vector<SeekHeadModel> seekHeads;
  uint64_t firstClusterPos = 0;
};

// The head in `bytes` (the file's first bytes; offsets are file positions),
// parsed strictly; none when it is not as a write needs it.
std::optional<HeadModel> ParseHead(const uint8_t* bytes, uint64_t length);

// Whether `info` holds its first Duration at `payloadPos`, `length` bytes long.
bool HoldsDurationAt(const InfoModel& info, uint64_t payloadPos, uint32_t length);
