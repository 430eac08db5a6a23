// Writing into the video and making sure what was meant stands there.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "fileio/filerec.h"
#include "matroska/head.h"

// The Duration the Info holding `payloadPos` holds now, read again as Run and
// Restore check it: it must lie at `payloadPos` with these bytes, and a
// CRC-32 that was true must be true.
bool DurationStands(FileRec* file, uint64_t payloadPos, const uint8_t* payload, uint32_t length, bool crcTrue);

// Puts `bytes` back at `pos` in one write; tried a second time when the first
// attempt fails, since a half-undone write is the worst state. True when they
// stand whole.
bool PutBack(FileRec* file, uint64_t pos, const uint8_t* bytes, uint32_t length);
