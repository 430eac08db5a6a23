#include "fileio/filerec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <vector>

FileIoCounters gFileIoCounters;

namespace {

FileFaultHook gFaultHook = nullptr;
FileOpObserver gObserver = nullptr;

// An injected failure reads like a real one: EIO unless the hook says otherwise.
constexpr int kInjectedError = EIO;

// Opens only regular files: a FIFO must not block us and a directory is no video.
int OpenRegular(const std::string& path, int flags, mode_t mode) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = why;
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool Opened(FileRec* rec, const std::string& path, int fd) {
  rec->path = path;
  rec->pointer = 0;
  rec->readFailed = false;
  if (fd < 0) {
    rec->handle = kInvalidHandle;
    rec->error = errno;
    return false;
  }
  rec->handle = fd;
  rec->error = 0;
  return true;
}

bool Create(FileRec* rec, const std::string& path, int flags) {
  ++gFileIoCounters.opens;
  if (FileOpFault(FileOp::Create, path) != FaultAction::None) {
    errno = kInjectedError;
    return Opened(rec, path, -1);
  }
  // Readable too: what is written can be read back.
  return Opened(rec, path, OpenRegular(path, O_RDWR | O_CREAT | flags, 0666));
}

}  // namespace

void SetFileFaultHook(FileFaultHook hook) { gFaultHook = hook; }
void SetFileOpObserver(FileOpObserver observer) { gObserver = observer; }

FaultAction FileOpFault(FileOp op, const std::string& path) {
  if (gObserver) gObserver(op, path);
  return gFaultHook ? gFaultHook(op) : FaultAction::None;
}

bool OpenFileRec(FileRec* rec, const std::string& path, uint32_t access) {
  ++gFileIoCounters.opens;
  if (FileOpFault(FileOp::Open, path) != FaultAction::None) {
    errno = kInjectedError;
    return Opened(rec, path, -1);
  }
  const int flags = (access & GENERIC_WRITE) ? O_RDWR : O_RDONLY;
  if (!Opened(rec, path, OpenRegular(path, flags, 0))) return false;
  struct stat st {};
  ::fstat(rec->handle, &st);
  rec->size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool CreateFileRec(FileRec* rec, const std::string& path) { return Create(rec, path, O_TRUNC); }

bool CreateNewFileRec(FileRec* rec, const std::string& path) { return Create(rec, path, O_EXCL | O_NOFOLLOW); }

uint64_t SeekFileRec(FileRec* rec, int64_t distance, int method) {
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    base = static_cast<int64_t>(rec->pointer);
  } else if (method == FILE_END) {
    struct stat st {};
    if (rec->handle < 0 || ::fstat(rec->handle, &st) != 0) return rec->pointer;
    base = st.st_size;
  } else if (method != FILE_BEGIN) {
    return rec->pointer;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, distance, &target) || target < 0) {
    rec->error = EINVAL;
    return rec->pointer;
  }
  rec->pointer = static_cast<uint64_t>(target);
  rec->position = rec->pointer;
  return rec->position;
}

namespace {
// pread or pwrite at the pointer until all of `count` has moved: a call may move
// fewer bytes, or be interrupted. Stops at the end of the file or an error.
template <typename Byte, typename Call>
uint32_t Transfer(FileRec* rec, Byte* bytes, uint32_t count, Call call) {
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = call(rec->handle, bytes + done, count - done, static_cast<off_t>(rec->pointer + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rec->error = errno;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}
}  // namespace

uint32_t ReadFileRec(FileRec* rec, void* buffer, uint32_t count) {
  ++gFileIoCounters.reads;
  const uint64_t held = rec->pointer < rec->size ? rec->size - rec->pointer : 0;
  const auto expected = static_cast<uint32_t>(std::min<uint64_t>(count, held));
  const FaultAction fault = FileOpFault(FileOp::Read, rec->path);
  if (fault == FaultAction::Fail || rec->handle < 0) {
    rec->readFailed = rec->readFailed || expected > 0;
    rec->error = kInjectedError;
    return 0;
  }
  if (fault == FaultAction::Short) count /= 2;
  const uint32_t done = Transfer(rec, static_cast<uint8_t*>(buffer), count, ::pread);
  if (done < expected) rec->readFailed = true;
  rec->pointer += done;
  rec->position += done;
  gFileIoCounters.readBytes += done;
  return done;
}

uint32_t ReadFileRecAt(FileRec* rec, uint64_t pos, void* buffer, uint32_t count) {
  if (pos > static_cast<uint64_t>(INT64_MAX)) return 0;
  if (SeekFileRec(rec, static_cast<int64_t>(pos), FILE_BEGIN) != pos) return 0;
  return ReadFileRec(rec, buffer, count);
}

uint32_t WriteFileRec(FileRec* rec, const void* buffer, uint32_t count) {
  ++gFileIoCounters.writes;
  const FaultAction fault = FileOpFault(FileOp::Write, rec->path);
  if (fault == FaultAction::Fail || rec->handle < 0) {
    rec->error = kInjectedError;
    return 0;
  }
  if (fault == FaultAction::Short) count /= 2;
  const auto* in = static_cast<const uint8_t*>(buffer);
  std::vector<uint8_t> landing;
  if (fault == FaultAction::Corrupt && count > 0) {
    landing.assign(in, in + count);
    landing[count / 2] ^= 0x01;
    in = landing.data();
  }
  const uint32_t done = Transfer(rec, in, count, ::pwrite);
  if (fault == FaultAction::Short) rec->error = ENOSPC;
  rec->pointer += done;
  gFileIoCounters.writeBytes += done;
  return done;
}

bool FlushFileRec(FileRec* rec) {
  if (FileOpFault(FileOp::Flush, rec->path) != FaultAction::None || rec->handle < 0) {
    rec->error = kInjectedError;
    return false;
  }
  if (::fsync(rec->handle) == 0) return true;
  rec->error = errno;
  return false;
}

bool CloseFileRec(FileRec* rec) {
  if (rec->handle < 0) return false;
  const bool injected = FileOpFault(FileOp::Close, rec->path) != FaultAction::None;
  const bool ok = ::close(rec->handle) == 0;
  if (!ok) rec->error = errno;
  if (injected) rec->error = kInjectedError;
  rec->handle = kInvalidHandle;
  return ok && !injected;
}

bool FileFound(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool SpecialFileAt(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

namespace {

// renameat2 where the C library has it; elsewhere (WebAssembly) as on a file
// system that knows no RENAME_NOREPLACE.
int RenameNoReplaceCall(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

bool RenameNoReplace(const std::string& from, const std::string& to) {
  const FaultAction fault = FileOpFault(FileOp::Rename, to);
  const bool noFlag = fault == FaultAction::Unsupported;
  if (fault != FaultAction::None && !noFlag) {
    errno = kInjectedError;
    return false;
  }
  if (noFlag || RenameNoReplaceCall(from, to) != 0) {
    // Some file systems (FAT on camera cards) know no RENAME_NOREPLACE.
    if (!noFlag && errno != EINVAL && errno != ENOSYS) return false;
    if (FileFound(to)) {
      errno = EEXIST;
      return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
  }
  return true;
}

bool SyncFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (FileOpFault(FileOp::SyncFolder, folder) != FaultAction::None) {
    errno = kInjectedError;
    return false;
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  // Some file systems cannot sync a folder at all: that is no lost entry.
  const bool ok = ::fsync(dir) == 0 || errno == EINVAL || errno == EROFS;
  ::close(dir);
  return ok;
}

bool RemoveFile(const std::string& path) {
  if (FileOpFault(FileOp::Remove, path) != FaultAction::None) {
    errno = kInjectedError;
    return false;
  }
  return ::unlink(path.c_str()) == 0;
}

int32_t ProgressPercent(const FileRec* rec) {
  if (rec->size == 0) return 0;
  return static_cast<int32_t>(rec->position * 100 / rec->size);
}

std::string FailureReason(int error) { return error == 0 ? std::string() : std::strerror(error); }
