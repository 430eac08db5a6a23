// What a file was when a command began: the same file (device and inode),
// the same size, the same modification time. A recorder still writing makes
// the file grow or its time move between the measurement and the write.
#pragma once

#include <cstdint>
#include <ctime>

#include "fileio/filerec.h"

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  timespec mtime{};
};

enum class IdentityChange {
  None,
  Replaced,  // another file under the name now (device or inode)
  Resized,   // grew or shrank
  Touched,   // same size, but its modification time moved
};

// fstat of the open file, under the operation seam (as a stat). False on failure.
bool ReadFileIdentity(FileRec* rec, FileIdentity* identity);

// The first difference that matters, in the order above.
IdentityChange CompareIdentity(const FileIdentity& before, const FileIdentity& after);
