// The play-time measurement: four scans over a Matroska file and the driver
// that runs them in order. The scans report into one Measurement; the driver
// alone talks to the user about it, and the commands decide from it.
#pragma once

#include <cstdint>
#include <vector>

#include "ebml/walk.h"
#include "fileio/filerec.h"
#include "port/window_surface.h"

// The elements the head and Segment scans met last, as the log names them.
struct TopElements {
  EbmlElement ebml;
  EbmlElement segment;  // pos 0: no Segment
  EbmlElement info;     // at the top level or in the Segment
  EbmlElement cluster;
};

// The head: the file's first bytes, read once, where the top level and
// everything a new Duration may need lie.
constexpr uint64_t kHeadLimit = 1048576;

// What the last-cluster scan met, so that a block at relative timecode 0
// still counts as a block.
struct BlocksMet {
  bool simpleBlock = false;
  bool blockGroup = false;
};

enum class MeasureStatus {
  NotMatroska,  // no EBML header first; also an empty head
  HeadUnread,   // the head could not be had: a read failed, or no memory for it
  Finalised,    // the top level ends exactly at the end of the file
  NoSegment,
  Cancelled,    // the window asked to close during the measurement
  NoBlock,      // no block counted in the last Cluster
  OutOfRange,   // the Cluster timecode or the last time does not fit 32 bits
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

// What the last-cluster scan gathered.
struct LastClusterReport {
  uint32_t clusterTimecode = 0;
  bool timecodeFits = true;  // false: a Timecode that does not fit 32 bits
  int32_t simpleBlockTimecode = 0;  // of the last SimpleBlock met, for the log
  int32_t blockGroupTimecode = 0;   // of the last BlockGroup's Block met
  BlocksMet met;
  // The latest end among the blocks counted, relative to the Cluster timecode,
  // and whether a SimpleBlock gave it.
  int64_t latestEnd = 0;
  bool latestFromSimpleBlock = false;
  bool cancelled = false;  // the window asked to close
};

struct Measurement {
  MeasureStatus status = MeasureStatus::NotMatroska;
  uint64_t fileSize = 0;
  // What the scans report on the way; the driver turns them into the status.
  bool isMatroska = true;
  bool cancelled = false;
  TopElements top;
  uint64_t topScanEnd = 0;
  EbmlElement info;  // the Segment's
  EbmlElement tracks;
  uint64_t firstClusterPos = 0;  // 0: none met
  uint64_t lastClusterPos = 0;
  uint32_t timeCodeScale = 0;  // as the Info scan leaves it (0: none); see TimecodeScaleInForce
  DurationSite duration;
  LastClusterReport cluster;
  uint32_t lastTime = 0;  // ticks; meaningful when Measured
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

void ScanSegmentInfo(ProgressPort& ui, FileRec* file, uint64_t start, uint32_t infoSize, Measurement& m);
// `field` holds the Duration's size field with the payload behind it.
double ByteToDuration(const EbmlElement& duration, const uint8_t* field, uint32_t timeCodeScale);

// Reads the DefaultDuration of a track, in nanoseconds, from Tracks on first use.
class TrackDurations {
 public:
  TrackDurations(FileRec* file, const EbmlElement& tracks) : file_(file), tracks_(tracks) {}
  // 0 when the track has none (or Tracks could not be read).
  uint64_t DefaultDuration(uint64_t trackNumber);

 private:
  void Load();
  FileRec* file_;
  EbmlElement tracks_;
  bool loaded_ = false;
  struct Entry {
    uint64_t number;
    uint64_t defaultDuration;
    bool numbered;  // an entry without a TrackNumber names no track
  };
  std::vector<Entry> entries_;
};

// `timeCodeScale` turns DefaultDurations (nanoseconds) into ticks.
void ScanLastCluster(ProgressPort& ui, FileRec* file, uint64_t start, uint32_t timeCodeScale,
                     TrackDurations& tracks, LastClusterReport& report);

// Measures an open file. The log and stages are the run's account; the result
// says what was found, and the command tells the user. Every scan's pump may
// end it early (Cancelled) when the window asks to close.
Measurement Measure(ProgressPort& ui, FileRec* file);

// Measures; gives the last time in ticks, 0 when nothing was measured.
uint32_t FindLastTime(ProgressPort& ui, FileRec* file, Measurement* result = nullptr);
