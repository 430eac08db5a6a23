// The play-time measurement: the head parsed, the last Clusters found, their
// blocks read and the latest end reckoned, all through a byte source: a
// file, a buffer or a browser's Blob alike. The measurement reports to an
// observer it owns, which may stop it; it shows nothing itself. The commands
// decide from what it found.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ebml/walk.h"
#include "matroska/head.h"
#include "measure/clusters.h"
#include "measure/search_rules.h"

enum class MeasureStatus {
  NotMatroska,  // no EBML header first; also an empty file
  HeadUnread,   // the head could not be had: a read failed, or no memory for it
  NoSegment,
  Cancelled,   // the observer stopped the measurement
  NoBlock,     // no whole block in the Clusters read: nothing to measure
  OutOfRange,  // the Cluster timecode or the last time does not fit 32 bits
  Measured,
};

// The stored Duration, as found in the Info in force.
struct StoredDuration {
  uint64_t payloadPos = 0;
  uint32_t length = 0;             // the size field's value (low 32 bits)
  std::array<uint8_t, 8> bytes{};  // file order; none copied for a payload over 8 bytes
  std::optional<double> seconds;   // a float of 4 or 8 bytes, at the scale in force
};

// Where a track's latest end came from.
enum class EndSource { None, BlockDuration, DefaultDuration, Codec, FrameInterval, Cue };
const char* EndSourceName(EndSource source);

// One track's latest end of a whole frame that plays.
struct TrackEnd {
  uint64_t track = 0;
  int64_t endNs = 0;  // from the time origin, the track's CodecDelay taken off
  EndSource source = EndSource::None;
  bool operator==(const TrackEnd&) const = default;
};

// The latest end of a whole frame that plays, in ticks.
struct MeasuredEnd {
  uint32_t ticks = 0;  // rounded to a whole tick
  double exact = 0;    // to the nanosecond: what a Duration holds
  bool fromSimpleBlock = false;
};

// What the last-cluster scan met there.
struct LastClusterReport {
  // The last Cluster read that holds a whole block, as the log names it (or,
  // with none, the last Cluster read): its Timecode and its last blocks' timecodes.
  uint32_t clusterTimecode = 0;
  bool timecodeFits = true;         // false: a Timecode that does not fit 32 bits
  int32_t simpleBlockTimecode = 0;  // of the last SimpleBlock met there
  int32_t blockGroupTimecode = 0;   // of the last BlockGroup's Block met there
  bool blockMet = false;            // a whole block in the Clusters read
  // The latest end, where one was reckoned: ticks may lie outside 32 bits.
  struct End {
    int64_t ticks = 0;
    double exact = 0;
    bool fromSimpleBlock = false;
  };
  std::optional<End> end;
  std::vector<TrackEnd> tracks;  // by track number
  uint32_t clustersRead = 0;
  bool earlierUnread = false;  // the Cluster before was too large to read
};

struct Measurement {
  MeasureStatus status = MeasureStatus::NotMatroska;
  uint64_t fileSize = 0;
  // The file's first bytes as read: the head, which a change is planned on.
  std::vector<uint8_t> headBytes;
  // Cues met by the walks, or their ID's four bytes anywhere in what was
  // read (the head, the window at the end, the blocks read ahead).
  bool cuesIdRead = false;
  // The head as the measurement parsed it.
  HeadModel head;
  // The top level ends exactly at the end of the file: the file was finished.
  // It is measured all the same; its stored Duration is checked against it.
  bool finalised = false;
  ClusterList clusters;
  // The Info and Tracks in force: the Segment's last ones, which a later one
  // among the Clusters overrides.
  std::optional<InfoModel> info;
  uint32_t timeCodeScale = kDefaultTimecodeScale;  // in force
  std::optional<StoredDuration> duration;
  LastClusterReport cluster;
  std::optional<MeasuredEnd> end;  // when Measured
  // A finished file's first Cluster Timecode, read only where its Duration is not its end.
  std::optional<uint64_t> firstClusterTimecode;
  // A read failed part-way: what was seen is no measurement; the system's reason (0: none).
  bool readFailed = false;
  int readError = 0;
};

// Where the measurement is; the observer's log and stages follow them.
enum class MeasureStep {
  HeadRead,       // the first bytes were read (or not)
  TopWalked,      // the head's top level and the Segment's first children were walked
  SegmentBegun,   // the walk of the Segment's Clusters begins
  SegmentWalked,  // the last Clusters are known
  InfoBegun,
  InfoRead,  // the Info in force was read
  ClustersBegun,
  Concluded,  // the last Clusters' blocks were reckoned
};

// What the measurement tells while it works. A false answer stops it there
// (Cancelled); the observer decides, the measurement obeys.
class MeasureObserver {
 public:
  virtual ~MeasureObserver() = default;
  virtual bool Reached(MeasureStep step, const Measurement& m) = 0;
  // After each element a walk meets: `percent` of the gauge, or none where it stays.
  virtual bool Walking(std::optional<int> percent) = 0;
};

// Measures the `size` bytes read through `source`; `rules` say how the last
// Clusters are looked for.
Measurement Measure(ByteSource& source, uint64_t size, MeasureObserver& observer, const SearchRules& rules = {});

// How far a finished file's stored Duration may lie from what its content
// shows: more than the muxers' conventions ever put between the two.
constexpr double kFinishedSlackSeconds = 1.0;
// Whether a measured file's stored Duration (a float of 4 or 8 bytes) is
// further than that both from the measured end and, where it was read, from
// the time between the first Cluster and that end (a linked part of a split
// recording gives its length, its times going on from the part before).
bool DurationContradicted(const Measurement& m);
