#include "fileio/command_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

LockResult CommandLock::Take(const std::string& path, std::chrono::milliseconds wait,
                             const std::function<bool()>& whileWaiting) {
  Release();
  error_ = 0;
  // O_NONBLOCK: a FIFO under the video's name must not hang us here.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error_ = errno;
    return LockResult::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return LockResult::Failed;
  }
  // flock, not a POSIX record lock: the commands open and close the video more
  // than once, and any close would drop a record lock of this process.
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return LockResult::Taken;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error_ = errno;
      ::close(fd);
      return LockResult::Failed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until || (whileWaiting && !whileWaiting())) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPoll, until - now));
  }
  ::close(fd);
  error_ = EWOULDBLOCK;
  return LockResult::Busy;
}

void CommandLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // drops the lock with the last descriptor of its open file
  fd_ = -1;
}
