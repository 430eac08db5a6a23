#include "fileio/copy_range.h"

#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cerrno>
#include <vector>

namespace {

// The read-and-write fallback's buffer.
constexpr uint32_t kBufferLength = 1u << 20;

// Shares the blocks from the one holding `fromPos` on: the bytes before
// `toPos` in that first block are the source's too, for the caller to write over.
bool Clone(FileRec* from, uint64_t fromPos, FileRec* to, uint64_t toPos) {
#ifndef __linux__
  // Elsewhere (the web package's build) nothing is cloned.
  (void)from, (void)fromPos, (void)to, (void)toPos;
  return false;
#else
  struct stat st {};
  if (::fstat(to->handle, &st) != 0 || st.st_blksize <= 0) return false;
  const auto block = static_cast<uint64_t>(st.st_blksize);
  const uint64_t lead = fromPos % block;
  if (toPos % block != lead) return false;
  fromPos -= lead;
  toPos -= lead;
  if (fromPos == 0 && toPos == 0) return ::ioctl(to->handle, FICLONE, from->handle) == 0;
  file_clone_range range{};
  range.src_fd = from->handle;
  range.src_offset = fromPos;
  range.src_length = 0;  // to the end of the source
  range.dest_offset = toPos;
  return ::ioctl(to->handle, FICLONERANGE, &range) == 0;
#endif
}

// The kernel's copy; false (nothing written, or all written) where it
// cannot copy between these files at all.
bool KernelCopy(FileRec* from, uint64_t fromPos, FileRec* to, uint64_t toPos, uint64_t length, int& error) {
#ifndef __linux__
  (void)from, (void)fromPos, (void)to, (void)toPos, (void)length;
  error = ENOSYS;
  return false;
#else
  // What one call of the kernel's copy moves at most.
  constexpr uint64_t kCopyChunk = 64u << 20;
  auto in = static_cast<loff_t>(fromPos);
  auto out = static_cast<loff_t>(toPos);
  uint64_t left = length;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(from->handle, &in, to->handle, &out, std::min(left, kCopyChunk), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    left -= static_cast<uint64_t>(n);
  }
  return true;
#endif
}

}  // namespace

CopyRangeResult CopyToEnd(FileRec* from, uint64_t fromPos, FileRec* to, uint64_t toPos) {
  CopyRangeResult r;
  if (fromPos > from->size) {
    r.error = EINVAL;
    return r;
  }
  const uint64_t length = from->size - fromPos;
  if (FileOpFault(FileOp::Write, to->path) != FaultAction::None) {
    r.error = EIO;
    return r;
  }
  if (length > 0 && Clone(from, fromPos, to, toPos)) {
    r.done = r.cloned = true;
    return r;
  }
  int error = 0;
  if (KernelCopy(from, fromPos, to, toPos, length, error)) {
    r.done = true;
    return r;
  }
  // Across file systems, or one that does not know the call: read and write.
  std::vector<uint8_t> buffer(kBufferLength);
  for (uint64_t done = 0; done < length;) {
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(length - done, kBufferLength));
    if (ReadFileRecAt(from, fromPos + done, buffer.data(), want) != want) {
      r.error = from->error != 0 ? from->error : EIO;
      return r;
    }
    if (SeekFileRec(to, static_cast<int64_t>(toPos + done), FILE_BEGIN) != toPos + done ||
        WriteFileRec(to, buffer.data(), want) != want) {
      r.error = to->error != 0 ? to->error : EIO;
      return r;
    }
    done += want;
  }
  r.done = true;
  return r;
}
