// Who else has a file open for writing: a recorder still at work on a video
// must never have the tool write into it as well. Linux only, from /proc.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct OtherWriter {
  int pid = 0;
  std::string name;  // /proc/<pid>/comm: the name the process gave itself
};

struct WriterSearch {
  std::vector<OtherWriter> writers;  // other processes holding the file open for writing, by pid
  // Processes whose descriptors we may not read (another user's, without
  // root): any of them could be writing.
  int uninspected = 0;
  // /proc is there and is a proc file system.
  bool procReadable = false;
  // The file lies on a network or FUSE file system: writers on other
  // machines, or behind the FUSE daemon, never show in our /proc.
  bool remoteFileSystem = false;
  uint64_t fileSystemType = 0;  // statfs f_type
  // The file could be examined at all (fstat and fstatfs of it worked).
  bool fileExamined = false;

  // No writer, and nothing that could hide one.
  bool Certain() const { return fileExamined && procReadable && !remoteFileSystem && uninspected == 0; }
};

// True for file systems whose writers /proc cannot see (linux/magic.h):
// NFS, SMB/CIFS/SMB2, FUSE, 9p, Ceph, AFS (both), Coda, NCP, OCFS2.
bool IsRemoteFileSystem(uint64_t fileSystemType);

// The other processes that hold the file open on `fd` open for writing
// (O_WRONLY or O_RDWR in /proc/<pid>/fdinfo), matched by device and inode.
// This process is never counted. `procRoot` is for the tests.
WriterSearch FindOtherWriters(int fd, const std::string& procRoot = "/proc");

// What watching a file showed of a writer that cannot be seen in /proc.
struct FileWatch {
  bool atWork = false;
  // What showed it: the seconds since the last change, or the change seen.
  bool recent = false;
  double age = 0;        // seconds since the modification time, when `recent`
  bool grew = false;     // the size changed while watched (else the time moved)
  bool stopped = false;  // `keepWaiting` said to stop before the wait was over
};

// A recording at work, seen in the file itself: a modification time within
// `recent` of now (a recorder writes every few seconds at least), or a size or
// modification time that changes over `wait`. `keepWaiting` is asked between
// looks (the window paints meanwhile); false ends the wait.
FileWatch WatchForWriter(int fd, std::chrono::milliseconds wait, std::chrono::milliseconds recent,
                         const std::function<bool()>& keepWaiting);
