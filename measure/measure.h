// The play-time measurement: four scans over a Matroska file and the driver
// that runs them in order.
#pragma once

#include <cstdint>

#include "fileio/filerec.h"
#include "measure/window_surface.h"

// Top-level elements found by the head scan, completed by the Segment scan.
// Positions and most sizes keep their low 32 bits only.
struct TopLayout {
  uint32_t EbmlPos;
  uint32_t EbmlSize;
  uint32_t SegmentPos;  // 0: no Segment
  uint64_t SegmentSize;
  uint32_t SeekHeadPos;
  uint32_t SeekHeadSize;
  uint32_t ChaptersPos;
  uint32_t ChaptersSize;
  uint32_t InfoPos;
  uint32_t InfoSize;
  uint32_t TracksPos;
  uint32_t TracksSize;
  uint32_t ClusterPos;
  uint32_t ClusterSize;
};

// What the last-cluster scan met, so that a block at relative timecode 0
// still counts as a block.
struct BlocksMet {
  bool simpleBlock = false;
  bool blockGroup = false;
};

// The head buffer holds the file's first bytes; offsets into it are file positions.
void ScanTopElements(WindowSurface& ui, const uint8_t* head, uint32_t start, uint32_t length, TopLayout& layout);

void ScanSegment(WindowSurface& ui, FileRec* file, uint64_t start, uint64_t segmentSize, TopLayout& layout);

void ScanSegmentInfo(WindowSurface& ui, FileRec* file, uint64_t start, uint32_t infoSize);
// p points at the Duration's size field with the payload behind it.
double ByteToDuration(const uint8_t* p, uint32_t timeCodeScale);

void ScanLastCluster(WindowSurface& ui, FileRec* file, uint64_t start, uint32_t& clusterTimecode,
                     int32_t& blockGroupTimecode, int32_t& simpleBlockTimecode, BlocksMet& met);

// Measures the last time of an open file, in timecode ticks; 0 when nothing was measured.
uint32_t FindLastTime(WindowSurface& ui, FileRec* file);
