// The last-write (modification) time of an open file, to the nanosecond.
#pragma once

#include <ctime>
#include <string>

#include "fileio/filerec.h"

// False with errno set.
bool GetFileLastWriteTime(FileRec* rec, timespec* time);
// Leaves the access time as it is. A zero time changes nothing and succeeds.
// The time is read back: where the file system ignored a change of it alone
// (exfat-fuse), it is set again with the access time as it stands; one that
// keeps another time still has not kept it. `why`, where given, gets the
// reason on failure: the system's, or what the file system kept.
bool SetFileLastWriteTime(FileRec* rec, const timespec& time, std::string* why = nullptr);

// What a file system that keeps coarser times may make of a time it was
// given: FAT's are 2 s apart, the coarsest Linux writes.
constexpr long kFileTimeGrainSeconds = 2;
