// Keeps a CRC-32 at the head of Info true when a Duration inside it is rewritten.
#pragma once

#include <cstdint>
#include <cstddef>

#include "fileio/filerec.h"

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

struct InfoCrc {
  bool present = false;  // Info begins with a CRC-32 that matched its data
  uint64_t crcPayloadPos = 0;
  uint64_t coveredPos = 0;  // the data after the CRC-32 element
  uint64_t coveredSize = 0;
  uint64_t infoDataPos = 0;  // the Info it belongs to
  uint64_t infoSize = 0;
};

// Whether the Info whose data is [infoDataPos, +infoSize) begins with a CRC-32
// that is true now.
InfoCrc InfoCrcAt(FileRec* file, uint64_t infoDataPos, uint64_t infoSize);
// The same for the Info that holds `pos`, found by walking the top level and
// the Segment's children as the measurement does.
InfoCrc FindInfoCrc(FileRec* file, uint64_t pos);

// Recomputes the CRC-32 over Info's data as it stands now and writes it.
// 0 on success, 1 on failure.
int WriteInfoCrc(FileRec* file, const InfoCrc& crc);
