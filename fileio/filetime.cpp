#include "fileio/filetime.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Within a coarse file system's rounding of the time asked for.
bool KeptAsAsked(const timespec& asked, const timespec& kept) {
  const long long nanoseconds = (static_cast<long long>(kept.tv_sec) - asked.tv_sec) * 1000000000LL +
                                (static_cast<long long>(kept.tv_nsec) - asked.tv_nsec);
  constexpr long long kGrain = kFileTimeGrainSeconds * 1000000000LL;
  return nanoseconds > -kGrain && nanoseconds < kGrain;
}

void Say(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
}

}  // namespace

bool GetFileLastWriteTime(FileRec* rec, timespec* time) {
  struct stat st {};
  if (FileOpFault(FileOp::Stat, rec->path) != FaultAction::None || rec->handle < 0) {
    errno = EIO;
    return false;
  }
  if (::fstat(rec->handle, &st) != 0) return false;
  *time = st.st_mtim;
  return true;
}

bool SetFileLastWriteTime(FileRec* rec, const timespec& time, std::string* why) {
  if (time.tv_sec == 0 && time.tv_nsec == 0) return true;
  // Unsupported: a file system that takes the call and keeps its own time.
  const FaultAction fault = FileOpFault(FileOp::SetTime, rec->path);
  if ((fault != FaultAction::None && fault != FaultAction::Unsupported) || rec->handle < 0) {
    Say(why, std::strerror(EIO));
    return false;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  if (fault == FaultAction::None && ::futimens(rec->handle, times) != 0) {
    Say(why, std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(rec->handle, &st) != 0) {
    Say(why, std::strerror(errno));
    return false;
  }
  if (KeptAsAsked(time, st.st_mtim)) return true;
  // exfat-fuse takes a change of the modification time alone and keeps none:
  // asked with the access time as it stands, it keeps both.
  const timespec both[2] = {st.st_atim, time};
  if (fault == FaultAction::None && ::futimens(rec->handle, both) == 0 && ::fstat(rec->handle, &st) == 0 &&
      KeptAsAsked(time, st.st_mtim))
    return true;
  char kept[64] = {};
  tm local{};
  if (localtime_r(&st.st_mtim.tv_sec, &local) != nullptr) std::strftime(kept, sizeof kept, "%Y-%m-%d %H:%M:%S", &local);
  Say(why, std::string("the file system kept another time (") + kept + ")");
  return false;
}
