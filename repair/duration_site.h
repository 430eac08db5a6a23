// Checks that a position in a video is where a Duration's payload of a given
// length begins, before anything is written there.
#pragma once

#include <cstdint>

#include "fileio/filerec.h"

// True when the bytes right before `payloadPos` are a Duration ID (44 89) and a
// size field whose value is `length`, ending exactly at `payloadPos`, and the
// payload lies inside the file.
bool IsDurationPayloadAt(FileRec* file, uint64_t payloadPos, uint32_t length);
