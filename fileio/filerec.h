// Positioned file access: the only way the tool touches files.
// Results follow one convention: true on success for open, create, flush,
// close, rename, folder sync and remove, and FileFound true when the name is
// there; byte counts (0 on failure) for read and write; the new position from
// a seek.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr int FILE_BEGIN = 0;
constexpr int FILE_CURRENT = 1;
constexpr int FILE_END = 2;
constexpr int kInvalidHandle = -1;

struct FileRec {
  int handle = kInvalidHandle;
  // Where this record last saw the file pointer; what ProgressPercent reads.
  uint64_t position = 0;
  // Taken once at open.
  uint64_t size = 0;
  // The file pointer itself: reads and writes happen here and move it on.
  uint64_t pointer = 0;
  // Set when a read since the open gave fewer bytes than the file held there:
  // an I/O error, not the end of the file.
  bool readFailed = false;
  // The system's reason (errno) for the last operation that failed; 0 for none.
  int error = 0;
  // The path it was opened or created under, for the operation seam.
  std::string path;
};

[[nodiscard]] bool OpenFileRec(FileRec* rec, const std::string& path, uint32_t access);
// Both create the file open for reading and writing.
[[nodiscard]] bool CreateFileRec(FileRec* rec, const std::string& path);
// Creates a file that must not exist yet, and never through a symbolic link.
[[nodiscard]] bool CreateNewFileRec(FileRec* rec, const std::string& path);
// A target below 0 (or past 2^63) leaves the pointer where it was and gives
// that position, so a caller compares the result with where it meant to go.
uint64_t SeekFileRec(FileRec* rec, int64_t distance, int method);
uint32_t ReadFileRec(FileRec* rec, void* buffer, uint32_t count);
uint32_t ReadFileRecAt(FileRec* rec, uint64_t pos, void* buffer, uint32_t count);
uint32_t WriteFileRec(FileRec* rec, const void* buffer, uint32_t count);
// Pushes written bytes to the disk.
[[nodiscard]] bool FlushFileRec(FileRec* rec);
// False for a record that was not open.
[[nodiscard]] bool CloseFileRec(FileRec* rec);
// True when anything has the name, a link or a folder included.
[[nodiscard]] bool FileFound(const std::string& path);
// True when the name leads (through links) to something that is neither a
// regular file nor a folder: a device such as /dev/null, a FIFO, a socket.
// False when nothing has the name: opening it says why.
[[nodiscard]] bool SpecialFileAt(const std::string& path);
// Gives `from` the name `to` unless `to` exists.
[[nodiscard]] bool RenameNoReplace(const std::string& from, const std::string& to);
// Pushes the folder entry of `path` (a rename into it) to the disk.
[[nodiscard]] bool SyncFolderOf(const std::string& path);
[[nodiscard]] bool RemoveFile(const std::string& path);
int32_t ProgressPercent(const FileRec* rec);
// The text of the system's reason for a failure (strerror of FileRec::error).
std::string FailureReason(int error);

// Closes the record it holds when it goes out of scope, on every path.
class ScopedFileRec {
 public:
  ScopedFileRec() = default;
  // Nowhere to say a failure here: callers that care close first.
  ~ScopedFileRec() { (void)Close(); }
  ScopedFileRec(const ScopedFileRec&) = delete;
  ScopedFileRec& operator=(const ScopedFileRec&) = delete;
  FileRec* get() { return &rec_; }
  FileRec* operator->() { return &rec_; }
  bool IsOpen() const { return rec_.handle != kInvalidHandle; }
  // As CloseFileRec; true when nothing was open.
  [[nodiscard]] bool Close() { return !IsOpen() || CloseFileRec(&rec_); }

 private:
  FileRec rec_;
};

// Test seam: lets tests make the Nth operation fail or come back short, or a
// write report every byte written while one of them lands changed (Corrupt:
// the middle byte's lowest bit flipped), or a rename meet a file system that
// knows no RENAME_NOREPLACE (Unsupported, as FAT) or a time setting that a
// file system takes and does not keep (Unsupported, as exfat-fuse may), and
// see every operation in order with the path it touches.
enum class FileOp { Open, Create, Read, Write, Flush, Close, Rename, SyncFolder, Stat, SetTime, Remove };
enum class FaultAction { None, Fail, Short, Corrupt, Unsupported };
using FileFaultHook = FaultAction (*)(FileOp op);
void SetFileFaultHook(FileFaultHook hook);
using FileOpObserver = void (*)(FileOp op, const std::string& path);
void SetFileOpObserver(FileOpObserver observer);
// What the seam makes of one operation: tells the observer, asks the hook.
FaultAction FileOpFault(FileOp op, const std::string& path);

// Operation counts, for benchmarks and tests.
struct FileIoCounters {
  uint64_t opens = 0;
  uint64_t reads = 0;
  uint64_t readBytes = 0;
  uint64_t writes = 0;
  uint64_t writeBytes = 0;
};
extern FileIoCounters gFileIoCounters;
