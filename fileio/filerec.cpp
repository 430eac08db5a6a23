#include "fileio/filerec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileIoCounters gFileIoCounters;

namespace {

FileFaultHook gFaultHook = nullptr;

FaultAction Fault(FileOp op) { return gFaultHook ? gFaultHook(op) : FaultAction::None; }

// Opens only regular files: a FIFO must not block us and a directory is no video.
int OpenRegular(const std::string& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace

void SetFileFaultHook(FileFaultHook hook) { gFaultHook = hook; }

int OpenFileRec(FileRec* rec, const std::string& path, uint32_t access) {
  ++gFileIoCounters.opens;
  if (Fault(FileOp::Open) != FaultAction::None) {
    rec->handle = kInvalidHandle;
    return 1;
  }
  const int flags = (access & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
  rec->handle = OpenRegular(path, flags, 0);
  if (rec->handle < 0) {
    rec->handle = kInvalidHandle;
    return 1;
  }
  struct stat st{};
  ::fstat(rec->handle, &st);
  rec->size = static_cast<uint64_t>(st.st_size);
  rec->pointer = 0;
  rec->readFailed = false;
  return 0;
}

namespace {

int Create(FileRec* rec, const std::string& path, int flags) {
  ++gFileIoCounters.opens;
  if (Fault(FileOp::Create) != FaultAction::None) {
    rec->handle = kInvalidHandle;
    return 1;
  }
  rec->handle = OpenRegular(path, O_WRONLY | O_CREAT | flags, 0666);
  if (rec->handle < 0) {
    rec->handle = kInvalidHandle;
    return 1;
  }
  rec->pointer = 0;
  return 0;
}

}  // namespace

int CreateFileRec(FileRec* rec, const std::string& path) { return Create(rec, path, O_TRUNC); }

int CreateNewFileRec(FileRec* rec, const std::string& path) { return Create(rec, path, O_EXCL | O_NOFOLLOW); }

uint64_t SeekFileRec(FileRec* rec, int64_t distance, int method) {
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    base = static_cast<int64_t>(rec->pointer);
  } else if (method == FILE_END) {
    struct stat st{};
    if (rec->handle < 0 || ::fstat(rec->handle, &st) != 0) return kSeekFailed;
    base = st.st_size;
  } else if (method != FILE_BEGIN) {
    return kSeekFailed;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, distance, &target) || target < 0) return kSeekFailed;
  rec->pointer = static_cast<uint64_t>(target);
  rec->position = rec->pointer;
  return rec->position;
}

uint32_t ReadFileRec(FileRec* rec, void* buffer, uint32_t count) {
  ++gFileIoCounters.reads;
  const uint64_t held = rec->pointer < rec->size ? rec->size - rec->pointer : 0;
  const auto expected = static_cast<uint32_t>(std::min<uint64_t>(count, held));
  const FaultAction fault = Fault(FileOp::Read);
  if (fault == FaultAction::Fail || rec->handle < 0) {
    rec->readFailed = rec->readFailed || expected > 0;
    return 0;
  }
  if (fault == FaultAction::Short) count /= 2;
  uint32_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::pread(rec->handle, out + done, count - done, static_cast<off_t>(rec->pointer + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (done < expected) rec->readFailed = true;
  rec->pointer += done;
  rec->position += done;
  gFileIoCounters.readBytes += done;
  return done;
}

uint32_t ReadFileRecAt(FileRec* rec, uint64_t pos, void* buffer, uint32_t count) {
  if (pos > static_cast<uint64_t>(INT64_MAX)) return 0;
  if (SeekFileRec(rec, static_cast<int64_t>(pos), FILE_BEGIN) == kSeekFailed) return 0;
  return ReadFileRec(rec, buffer, count);
}

uint32_t WriteFileRec(FileRec* rec, const void* buffer, uint32_t count) {
  ++gFileIoCounters.writes;
  const FaultAction fault = Fault(FileOp::Write);
  if (fault == FaultAction::Fail || rec->handle < 0) return 0;
  if (fault == FaultAction::Short) count /= 2;
  uint32_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::pwrite(rec->handle, in + done, count - done, static_cast<off_t>(rec->pointer + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  rec->pointer += done;
  gFileIoCounters.writeBytes += done;
  return done;
}

int FlushFileRec(FileRec* rec) {
  if (Fault(FileOp::Flush) != FaultAction::None || rec->handle < 0) return 1;
  return ::fsync(rec->handle) == 0 ? 0 : 1;
}

bool CloseFileRec(FileRec* rec) {
  if (rec->handle < 0) return false;
  const bool injected = Fault(FileOp::Close) != FaultAction::None;
  const bool ok = ::close(rec->handle) == 0;
  rec->handle = kInvalidHandle;
  return ok && !injected;
}

int FileFound(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? 0 : 1;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (Fault(FileOp::Rename) != FaultAction::None) return 1;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    // Some file systems (FAT on camera cards) know no RENAME_NOREPLACE.
    if (errno != EINVAL && errno != ENOSYS) return 1;
    if (FileFound(to) == 0 || ::rename(from.c_str(), to.c_str()) != 0) return 1;
  }
  const size_t slash = to.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : to.substr(0, slash));
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : 1; }

int32_t ProgressPercent(const FileRec* rec) {
  if (rec->size == 0) return 0;
  return static_cast<int32_t>(rec->position * 100 / rec->size);
}
