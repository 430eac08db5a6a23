// The model of a Matroska file's head: what its top level, EBML header,
// Segment and the Segment's children before the first Cluster say, read once
// into typed values by ParseHead. The measurement parses it forgiving what a
// cut or odd file holds; a write parses it strictly and checks what it needs
// (WholeForAWrite, InfoForAWrite).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ebml/walk.h"
#include "matroska/elements.h"
#include "matroska/track.h"

// TimecodeScale's value where Info holds none: nanoseconds per tick.
constexpr uint32_t kDefaultTimecodeScale = 1000000;
// A CRC-32 element's payload: 4 bytes, little-endian.
constexpr uint64_t kCrcLength = 4;
// The head: the file's first bytes, read once, where the top level and
// everything a new Duration may need lie.
constexpr uint64_t kHeadLimit = 1048576;

// CRC-32 as Matroska uses it (IEEE, reflected).
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

// A Duration is a float of 4 or 8 bytes; of any other width it holds no time.
constexpr bool DurationWidth(uint64_t length) { return length == 4 || length == 8; }
// Seconds of a stored Duration's payload (`length` bytes, big-endian) at the
// file's timecode scale; none for a width that holds no time.
std::optional<double> DurationSeconds(const uint8_t* payload, uint64_t length, uint32_t timeCodeScale);

struct InfoModel {
  EbmlElement element;
  std::vector<EbmlElement> children;  // as walked
  WalkEnd end = WalkEnd::Done;        // why the walk of its children ended
  // The first Duration, where it lies inside Info and its payload was read whole.
  std::optional<EbmlElement> duration;
  std::array<uint8_t, 8> durationBytes{};  // its payload, file order; none kept past 8 bytes
  uint32_t durations = 0;                  // Duration children met
  // The stored TimecodeScale, in whatever order it stands among the children.
  std::optional<uint64_t> storedScale;
  // A CRC-32 of 4 bytes as the first child, and whether it holds over the rest.
  std::optional<EbmlElement> crc;
  bool crcTrue = false;
  bool crcElsewhere = false;  // a CRC-32 that is not the first child
  // The scale in force: the stored one when it is a 32-bit number other than 0, else the default.
  uint32_t ScaleInForce() const;
  // Every child whole and inside Info, and a CRC-32 nowhere but first.
  bool WellFormed() const { return end == WalkEnd::Done && !crcElsewhere; }
  // Whether it holds its first Duration at `payloadPos`, `length` bytes long.
  bool HoldsDurationAt(uint64_t payloadPos, uint64_t length) const;
  bool operator==(const InfoModel&) const = default;
};

// Reads Info's children.
InfoModel ParseInfo(ByteSource& source, const EbmlElement& info, ParseMode mode);

// The TrackEntries that name a track, in order. A Tracks too large to be
// worth reading gives none.
std::vector<TrackModel> ParseTracks(ByteSource& source, const EbmlElement& tracks, ParseMode mode);

struct SeekEntry {
  uint32_t id = 0;        // the SeekID
  uint64_t position = 0;  // relative to the Segment's data start
  uint64_t valuePos = 0;  // SeekPosition's payload
  uint32_t width = 0;
  bool operator==(const SeekEntry&) const = default;
};

struct SeekHeadModel {
  EbmlElement element;
  bool readable = true;  // every child a Seek, a Void or a first CRC-32, each Seek whole
  bool crcTrue = false;
  std::vector<SeekEntry> entries;
  bool operator==(const SeekHeadModel&) const = default;
};

// Where the parse stood when it was told of an element: on the top level or
// among the Segment's children.
enum class HeadLevel { Top, Segment };
struct HeadModel;
// Called after each element the parse walks, with the head as far as it was
// parsed and the position it goes on from; false stops the parse there (the
// user asked to stop).
using HeadVisit = std::function<bool(HeadLevel level, const HeadModel& head, uint64_t next)>;

struct HeadModel {
  // The top level, walked over the head's bytes. When an ID is met again, the later one wins.
  std::vector<EbmlElement> top;     // every element walked there, in order
  std::optional<EbmlElement> ebml;  // the EBML header
  std::optional<EbmlElement> segment;
  std::optional<EbmlElement> topInfo;     // an Info beside the Segment, no part of it
  std::optional<EbmlElement> topCluster;  // a Cluster beside it
  uint64_t topEnd = 0;                    // where the top-level walk stopped
  // The DocType of the EBML header at the start, where it names Matroska or WebM.
  std::optional<std::string> docType;

  // The Segment's children up to its first Cluster. When an ID is met again, the later one wins.
  std::vector<EbmlElement> children;
  WalkEnd childrenEnd = WalkEnd::Done;  // Walking: the first Cluster was met
  std::optional<EbmlElement> firstCluster;
  uint32_t infos = 0;  // Info children met
  std::optional<InfoModel> info;
  std::optional<EbmlElement> tracksElement;
  std::vector<TrackModel> tracks;
  std::vector<SeekHeadModel> seekHeads;
  std::optional<HeadLevel> stopped;  // where the visit stopped the parse
  // Damaged headers among the Segment's children that the measurement stepped
  // over, as other readers resync: where the damage stood and the next
  // element of the Segment's own it went on from. Never in a strict parse.
  struct Resync {
    uint64_t from = 0;
    uint64_t to = 0;
    bool operator==(const Resync&) const = default;
  };
  std::vector<Resync> resyncs;

  // The Segment stands right behind the EBML header at the start.
  bool SegmentFirst() const;
  bool SeekHeadsReadable() const;
  // The whole head as an addition rewrites it: a DocType of Matroska or WebM,
  // the Segment right behind its header, every child up to the first Cluster
  // whole and inside the Segment, exactly one Info, well-formed.
  bool WholeForAWrite() const;
  // The Info a rewrite of its Duration relies on: reached by the walk and well-formed.
  bool InfoForAWrite() const { return info && info->WellFormed(); }
  bool operator==(const HeadModel&) const = default;
};

// What stands at offset 0 is no EBML header: the file is no Matroska file.
enum class HeadFault { NotEbml };

// Parses the head of a file of `size` bytes read through `source`: the top
// level over its first kHeadLimit bytes, then the last Segment met there up
// to its first Cluster. `mode` decides what is forgiven.
Expected<HeadModel, HeadFault> ParseHead(ByteSource& source, uint64_t size, ParseMode mode,
                                         const HeadVisit& visit = {});
// The same over bytes in memory that are the whole file's start.
Expected<HeadModel, HeadFault> ParseHead(const uint8_t* bytes, uint64_t length, ParseMode mode);
