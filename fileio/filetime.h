// The last-write (modification) time of an open file, to the nanosecond.
#pragma once

#include <ctime>

#include "fileio/filerec.h"

bool GetFileLastWriteTime(FileRec* rec, timespec* time);
// Leaves the access time alone. A zero time changes nothing and succeeds.
bool SetFileLastWriteTime(FileRec* rec, const timespec& time);
