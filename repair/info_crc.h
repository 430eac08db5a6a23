// Keeps a CRC-32 at the head of Info true when a Duration inside it is rewritten.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileio/filerec.h"
#include "matroska/head.h"

struct InfoCrc {
  bool present = false;  // Info begins with a CRC-32 that matched its data
  uint64_t crcPayloadPos = 0;
  uint64_t coveredPos = 0;  // the data after the CRC-32 element
  uint64_t coveredSize = 0;
};

// The CRC-32 of an Info read strictly, where it holds now; none otherwise.
InfoCrc CrcOf(const InfoModel& info);

// Recomputes the CRC-32 over Info's data as it stands now and writes it.
// 0 on success, 1 on failure.
int WriteInfoCrc(FileRec* file, const InfoCrc& crc);
