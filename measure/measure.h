// The play-time measurement: four scans over a Matroska file and the driver
// that runs them in order. The scans report into one Measurement; the driver
// alone talks to the user about it, and the commands decide from it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "ebml/walk.h"
#include "fileio/filerec.h"
#include "matroska/head.h"
#include "matroska/layout.h"
#include "measure/codec/codec.h"
#include "port/window_surface.h"

// What the last-cluster scan met, so that a block at relative timecode 0
// still counts as a block.
struct BlocksMet {
  bool simpleBlock = false;
  bool blockGroup = false;
};

enum class MeasureStatus {
  NotMatroska,  // no EBML header first; also an empty head
  HeadUnread,   // the head could not be had: a read failed, or no memory for it
  NoSegment,
  Cancelled,   // the window asked to close during the measurement
  NoBlock,     // no whole block in the Clusters read: nothing to measure
  OutOfRange,  // the Cluster timecode or the last time does not fit 32 bits
  Measured,
};

// The stored Duration as the Info scan found it.
struct DurationSite {
  uint64_t payloadPos = 0;  // 0: no Duration in Info
  uint32_t length = 0;      // the size field's value (low 32 bits)
  uint8_t bytes[8] = {};    // file order; none copied for a payload over 8 bytes
  double storedSeconds = 0.0;
  bool Found() const { return payloadPos != 0; }
};

// Where a track's latest end came from.
enum class EndSource { None, BlockDuration, DefaultDuration, Codec, FrameInterval, Cue };
const char* EndSourceName(EndSource source);

// One track's latest end of a whole frame that plays.
struct TrackEnd {
  uint64_t track = 0;
  int64_t endNs = 0;  // from the time origin, the track's CodecDelay taken off
  EndSource source = EndSource::None;
};

// The Clusters read and what the end came from.
struct LastClusterReport {
  uint32_t clusterTimecode = 0;     // of the last Cluster holding a whole block
  bool timecodeFits = true;         // false: a Timecode that does not fit 32 bits
  int32_t simpleBlockTimecode = 0;  // of the last SimpleBlock met there, for the log
  int32_t blockGroupTimecode = 0;   // of the last BlockGroup's Block met there
  BlocksMet met;                    // whole blocks only
  int64_t endTicks = 0;             // the latest end of a whole frame that plays
  double endExact = 0;              // the same end unrounded, in ticks to the nanosecond
  bool latestFromSimpleBlock = false;
  std::vector<TrackEnd> tracks;  // by track number
  uint32_t clustersRead = 0;
  bool earlierUnread = false;  // the Cluster before was too large to read
  bool cancelled = false;      // the window asked to close
};

struct Measurement {
  MeasureStatus status = MeasureStatus::NotMatroska;
  uint64_t fileSize = 0;
  // What the scans report on the way; the driver turns them into the status.
  bool isMatroska = true;
  bool cancelled = false;
  // The elements the head and Segment scans met last, as the log names them.
  TopLevel top;
  uint64_t topScanEnd = 0;
  // The top level ends exactly at the end of the file: the file was finished.
  // It is measured all the same; its stored Duration is checked against it.
  bool finalised = false;
  SegmentLayout segment;  // the Segment's children the measurement needs
  // A finished file's first Cluster Timecode, read only where its Duration is not its end.
  std::optional<uint64_t> firstClusterTimecode;
  uint64_t lastClusterPos = 0;
  InfoModel infoModel;                             // the Segment's Info as the Info scan read it
  uint32_t timeCodeScale = kDefaultTimecodeScale;  // in force, once the Info scan has run
  DurationSite duration;
  LastClusterReport cluster;
  uint32_t lastTime = 0;  // ticks; meaningful when Measured
  double lastExact = 0;   // the same, as exactly as measured: what a Duration holds
  // A read failed part-way: what the scans saw is no measurement.
  bool readFailed = false;
  // The system's reason when the head could not be read (0: none).
  int headError = 0;
  // The head as read, kept where Info holds no Duration: what a new one is planned on.
  std::vector<uint8_t> head;
};

// The head buffer holds the file's first bytes; offsets into it are file positions.
void ScanTopElements(ProgressPort& ui, const uint8_t* head, uint32_t start, uint32_t length, Measurement& m);

void ScanSegment(ProgressPort& ui, FileRec* file, uint64_t start, uint64_t segmentSize, Measurement& m);

// Reads the Segment's Info (none: `info` not found) into the model, the Duration site and the scale in force.
void ScanSegmentInfo(ProgressPort& ui, FileRec* file, const EbmlElement& info, Measurement& m);
// `field` holds the Duration's size field with the payload behind it.
double ByteToDuration(const EbmlElement& duration, const uint8_t* field, uint32_t timeCodeScale);

// What a TrackEntry says about the length of its frames.
struct TrackInfo {
  uint64_t number = 0;
  uint64_t defaultDuration = 0;  // nanoseconds; 0: none
  uint64_t codecDelay = 0;       // nanoseconds
  bool subtitle = false;         // CodecID S_...
  codec::TrackFacts facts;
  codec::Codec codecKind = codec::Codec::Unknown;
  bool codecUsable = false;
  bool wholeFrames = false;  // a frame's length is told only by all its bytes (TTA)
};

// The tracks Tracks names, with what their codecs tell.
class TrackTable {
 public:
  explicit TrackTable(const std::vector<TrackModel>& tracks = {});
  // nullptr for a track Tracks does not name (or Tracks could not be read).
  const TrackInfo* Find(uint64_t trackNumber) const;
  bool AnySubtitle() const;
  const std::vector<TrackInfo>& Entries() const { return entries_; }

 private:
  std::vector<TrackInfo> entries_;
};

// Walks the last Clusters (`clusters`, oldest first, as the Segment scan met
// them) back from the end until the end of every track that can still reach
// it is seen. `timeCodeScale` turns nanoseconds into ticks.
// `firstClusterPos`: where the Segment's first Cluster stands, whose blocks
// begin each track's stream.
void ScanLastClusters(ProgressPort& ui, FileRec* file, const std::vector<EbmlElement>& clusters, uint32_t timeCodeScale,
                      const TrackTable& tracks, LastClusterReport& report, uint64_t firstClusterPos = UINT64_MAX);

// Measures an open file. The log and stages are the run's account; the result
// says what was found, and the command tells the user. Every scan's pump may
// end it early (Cancelled) when the window asks to close.
Measurement Measure(ProgressPort& ui, FileRec* file);

// How far a finished file's stored Duration may lie from what its content
// shows: more than the muxers' conventions ever put between the two.
constexpr double kFinishedSlackSeconds = 1.0;
// Whether a measured file's stored Duration (a float of 4 or 8 bytes) is
// further than that both from the measured end and, where it was read, from
// the time between the first Cluster and that end (a linked part of a split
// recording gives its length, its times going on from the part before).
bool DurationContradicted(const Measurement& m);

// Measures; gives the last time in ticks, 0 when nothing was measured.
uint32_t FindLastTime(ProgressPort& ui, FileRec* file, Measurement* result = nullptr);
