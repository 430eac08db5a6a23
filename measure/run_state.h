// The state of the current run: one global instance, reset in part by Run,
// filled by the scans, read by Run and the info-file writer.
#pragma once

#include <cstdint>

struct RunState {
  bool gIsMatroska = true;
  uint64_t gTopScanEnd = 0;
  uint64_t gInfoDataPos = 0;
  uint64_t gLastClusterPos = 0;
  uint32_t gTimeCodeScale = 0;  // nanoseconds per tick
  uint64_t gDurationPos = 0;    // 0: no Duration found
  uint32_t gDurationByteLength = 0;
  uint8_t gDurationByte[8] = {};  // file order
  double gDurationPlayTime = 0.0;  // seconds
};

extern RunState gRunState;

// What Run sets at the start of each run; the other fields are left alone.
void ResetRunState(RunState& state);
