// Positioned file access: the only way the tool touches files.
// Results follow one convention: 0 success / 1 failure for open, create and
// FileFound; byte counts (0 on failure) for read and write.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr int FILE_BEGIN = 0;
constexpr int FILE_CURRENT = 1;
constexpr int FILE_END = 2;
constexpr int kInvalidHandle = -1;
// What SeekFileRec gives when the pointer could not be moved.
constexpr uint64_t kSeekFailed = UINT64_MAX;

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
};

int OpenFileRec(FileRec* rec, const std::string& path, uint32_t access);
int CreateFileRec(FileRec* rec, const std::string& path);
// Creates a file that must not exist yet, and never through a symbolic link.
int CreateNewFileRec(FileRec* rec, const std::string& path);
uint64_t SeekFileRec(FileRec* rec, int64_t distance, int method);
uint32_t ReadFileRec(FileRec* rec, void* buffer, uint32_t count);
uint32_t ReadFileRecAt(FileRec* rec, uint64_t pos, void* buffer, uint32_t count);
uint32_t WriteFileRec(FileRec* rec, const void* buffer, uint32_t count);
// Pushes written bytes to the disk. 0 on success, 1 on failure.
int FlushFileRec(FileRec* rec);
bool CloseFileRec(FileRec* rec);
int FileFound(const std::string& path);
// Gives `from` the name `to` unless `to` exists. 0 on success, 1 on failure;
// the folder entry is flushed too.
int RenameNoReplace(const std::string& from, const std::string& to);
int RemoveFile(const std::string& path);
int32_t ProgressPercent(const FileRec* rec);

// Test seam: lets tests make the Nth operation fail or come back short.
enum class FileOp { Open, Create, Read, Write, Flush, Close, Rename };
enum class FaultAction { None, Fail, Short };
using FileFaultHook = FaultAction (*)(FileOp op);
void SetFileFaultHook(FileFaultHook hook);

// Operation counts, for benchmarks and tests.
struct FileIoCounters {
  uint64_t opens = 0;
  uint64_t reads = 0;
  uint64_t readBytes = 0;
  uint64_t writes = 0;
  uint64_t writeBytes = 0;
};
extern FileIoCounters gFileIoCounters;
