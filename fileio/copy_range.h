// Copies a stretch of one file into another, sharing the blocks where the
// file system can clone them (FICLONE, FICLONERANGE: Btrfs, XFS), else by
// the kernel's copy_file_range (which may still share or copy on the
// server), else read and written.
#pragma once

#include <cstdint>

#include "fileio/filerec.h"

struct CopyRangeResult {
  bool done = false;
  bool cloned = false;  // the blocks are shared, not copied
  int error = 0;        // the system's reason when not done
};

// The bytes of `from` from `fromPos` to its end, into `to` at `toPos`. The
// blocks are shared only where both positions lie as far into a block of the
// destination's file system; the bytes of `to` in that first block before
// `toPos` may then be the source's, and are the caller's to write.
CopyRangeResult CopyToEnd(FileRec* from, uint64_t fromPos, FileRec* to, uint64_t toPos);
