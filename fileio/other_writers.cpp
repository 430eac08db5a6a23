#include "fileio/other_writers.h"

#include <dirent.h>
#include <fcntl.h>
#ifdef __linux__
#include <linux/magic.h>
#else
// WebAssembly's file systems are all in memory: none is /proc, none is remote.
#define PROC_SUPER_MAGIC (~0UL)
#endif
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>
#include <thread>

namespace {

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The open flags of one descriptor, from the "flags:" line of its fdinfo
// (octal); -1 when the descriptor is gone or the line cannot be read.
long DescriptorFlags(const std::string& fdinfo) {
  std::ifstream in(fdinfo);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("flags:", 0) != 0) continue;
    char* end = nullptr;
    const long flags = std::strtol(line.c_str() + 6, &end, 8);
    return end == line.c_str() + 6 ? -1 : flags;
  }
  return -1;
}

std::string ProcessName(const std::string& procPid) {
  std::ifstream in(procPid + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

enum class Holds { No, Writing, Uninspected };

// Whether process `pid` holds the file (dev, ino) open for writing.
Holds ProcessHolds(const std::string& procPid, dev_t dev, ino_t ino) {
  Dir fds(::opendir((procPid + "/fd").c_str()));
  if (!fds) return errno == EACCES || errno == EPERM ? Holds::Uninspected : Holds::No;  // ENOENT: it ended
  bool uninspected = false;
  while (const dirent* e = ::readdir(fds.get())) {
    if (!AllDigits(e->d_name)) continue;
    struct stat st {};
    // stat follows the descriptor's link to the open file itself, deleted or not.
    if (::stat((procPid + "/fd/" + e->d_name).c_str(), &st) != 0) {
      uninspected |= errno == EACCES || errno == EPERM;
      continue;
    }
    if (st.st_dev != dev || st.st_ino != ino) continue;
    const long flags = DescriptorFlags(procPid + "/fdinfo/" + e->d_name);
    const long mode = flags < 0 ? -1 : (flags & O_ACCMODE);
    if (mode == O_WRONLY || mode == O_RDWR) return Holds::Writing;
  }
  return uninspected ? Holds::Uninspected : Holds::No;
}

}  // namespace

bool IsRemoteFileSystem(uint64_t type) {
#ifndef __linux__
  (void)type;
  return false;
#else
  switch (type) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
#endif
}

WriterSearch FindOtherWriters(int fd, const std::string& procRoot) {
  WriterSearch result;
  struct stat file {};
  struct statfs fs {};
  if (::fstat(fd, &file) != 0 || ::fstatfs(fd, &fs) != 0) return result;
  result.fileExamined = true;
  result.fileSystemType = static_cast<uint64_t>(fs.f_type);
  result.remoteFileSystem = IsRemoteFileSystem(result.fileSystemType);

  // A read lease is granted only while no descriptor anywhere on this machine
  // has the file open for writing: then there is nobody to name, and the walk
  // through every process's descriptors is spared. Refused (a writer, our own
  // write access, another owner, a file system without leases): the walk.
  if (!result.remoteFileSystem && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    result.procReadable = true;
    return result;
  }
  struct statfs procFs {};
  result.procReadable = ::statfs(procRoot.c_str(), &procFs) == 0 && procFs.f_type == PROC_SUPER_MAGIC;
  if (!result.procReadable) return result;
  Dir proc(::opendir(procRoot.c_str()));
  if (!proc) {
    result.procReadable = false;
    return result;
  }
  const std::string self = std::to_string(::getpid());
  while (const dirent* e = ::readdir(proc.get())) {
    if (!AllDigits(e->d_name) || self == e->d_name) continue;
    const std::string procPid = procRoot + "/" + e->d_name;
    switch (ProcessHolds(procPid, file.st_dev, file.st_ino)) {
      case Holds::Writing:
        result.writers.push_back({std::atoi(e->d_name), ProcessName(procPid)});
        break;
      case Holds::Uninspected:
        ++result.uninspected;
        break;
      case Holds::No:
        break;
    }
  }
  std::sort(result.writers.begin(), result.writers.end(),
            [](const OtherWriter& a, const OtherWriter& b) { return a.pid < b.pid; });
  return result;
}

namespace {

double Seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

}  // namespace

FileWatch WatchForWriter(int fd, std::chrono::milliseconds wait, std::chrono::milliseconds recent,
                         const std::function<bool()>& keepWaiting) {
  using Clock = std::chrono::steady_clock;
  FileWatch watch;
  struct stat first {};
  if (::fstat(fd, &first) != 0) return watch;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A time a little ahead of ours is a server's clock running ahead; one far
  // ahead was set by hand, no write of now.
  const double age = Seconds(now) - Seconds(first.st_mtim);
  const double window = std::chrono::duration<double>(recent).count();
  if (age > -window && age < window) {
    watch.atWork = watch.recent = true;
    watch.age = age;
    return watch;
  }
  constexpr auto kLook = std::chrono::milliseconds(50);
  const auto until = Clock::now() + wait;
  while (Clock::now() < until) {
    if (!keepWaiting()) {
      watch.stopped = true;
      return watch;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(kLook, until - Clock::now()));
    struct stat later {};
    if (::fstat(fd, &later) != 0) return watch;
    watch.grew = later.st_size != first.st_size;
    if (watch.grew || later.st_mtim.tv_sec != first.st_mtim.tv_sec || later.st_mtim.tv_nsec != first.st_mtim.tv_nsec) {
      watch.atWork = true;
      return watch;
    }
  }
  return watch;
}
