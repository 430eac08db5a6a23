#include "fileio/filetime.h"

#include <sys/stat.h>
#include <cerrno>

bool GetFileLastWriteTime(FileRec* rec, timespec* time) {
  struct stat st {};
  if (FileOpFault(FileOp::Stat, rec->path) != FaultAction::None || rec->handle < 0 || ::fstat(rec->handle, &st) != 0) {
    return false;
  }
  *time = st.st_mtim;
  return true;
}

bool SetFileLastWriteTime(FileRec* rec, const timespec& time) {
  if (time.tv_sec == 0 && time.tv_nsec == 0) return true;
  if (FileOpFault(FileOp::SetTime, rec->path) != FaultAction::None || rec->handle < 0) return false;
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  return ::futimens(rec->handle, times) == 0;
}
