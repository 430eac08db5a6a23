// Every file operation a command makes, in order, as the seam's observer sees
// it: the kind, the path it touches and its number among operations of that
// kind. Paths are named by the part they play beside one video.
#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fileio/filerec.h"

constexpr std::array<FileOp, 11> kOps = {FileOp::Open,  FileOp::Create,  FileOp::Read,   FileOp::Write,
                                         FileOp::Flush, FileOp::Close,   FileOp::Rename, FileOp::SyncFolder,
                                         FileOp::Stat,  FileOp::SetTime, FileOp::Remove};

inline const char* OpName(FileOp op) {
  switch (op) {
    case FileOp::Open:
      return "open";
    case FileOp::Create:
      return "create";
    case FileOp::Read:
      return "read";
    case FileOp::Write:
      return "write";
    case FileOp::Flush:
      return "flush";
    case FileOp::Close:
      return "close";
    case FileOp::Rename:
      return "rename";
    case FileOp::SyncFolder:
      return "folder flush";
    case FileOp::Stat:
      return "stat";
    case FileOp::SetTime:
      return "time setting";
    case FileOp::Remove:
      return "remove";
  }
  return "?";
}

struct OpRecord {
  FileOp op;
  std::string path;
  uint64_t nth = 0;  // 1-based, counted per kind of operation
  bool faulted = false;
};

struct OpLog {
  std::vector<OpRecord> ops;
  std::array<uint64_t, kOps.size()> counts{};
};
inline OpLog gOpLog;

inline void RecordOp(FileOp op, const std::string& path) {
  const uint64_t nth = ++gOpLog.counts[static_cast<size_t>(op)];
  gOpLog.ops.push_back({op, path, nth, false});
}

// Records from a clean log while it lives.
class OpRecording {
 public:
  OpRecording() {
    gOpLog = OpLog{};
    SetFileOpObserver(RecordOp);
  }
  ~OpRecording() { SetFileOpObserver(nullptr); }
  OpRecording(const OpRecording&) = delete;
  OpRecording& operator=(const OpRecording&) = delete;
  std::vector<OpRecord> Ops() const { return gOpLog.ops; }
};

// The part a path plays beside the video `video`.
enum class Role { Video, Info, Temporary, Folder, Other };

inline Role RoleOf(const std::string& path, const std::string& video) {
  if (path == video) return Role::Video;
  if (path == video + ".Vantrolisca") return Role::Info;
  const size_t slash = video.rfind('/');
  const std::string folder = video.substr(0, slash);
  if (path == folder) return Role::Folder;
  // An exclusive temporary name in the video's folder: ".Vantrolisca-" and 8 letters or digits.
  const std::string prefix = folder + "/.Vantrolisca-";
  if (path.size() == prefix.size() + 12 && path.rfind(prefix, 0) == 0 && path.ends_with(".tmp")) {
    for (size_t i = prefix.size(); i < prefix.size() + 8; ++i)
      if (!std::isalnum(static_cast<unsigned char>(path[i]))) return Role::Other;
    return Role::Temporary;
  }
  return Role::Other;
}

inline const char* RoleName(Role r) {
  switch (r) {
    case Role::Video:
      return "video";
    case Role::Info:
      return "info file";
    case Role::Temporary:
      return "temporary";
    case Role::Folder:
      return "folder";
    case Role::Other:
      return "other";
  }
  return "?";
}

// "open video, read video x52, ...": runs of the same operation on the same
// file told once.
inline std::string Describe(const std::vector<OpRecord>& ops, const std::string& video) {
  std::string out;
  for (size_t i = 0; i < ops.size();) {
    size_t j = i + 1;
    while (j < ops.size() && ops[j].op == ops[i].op && ops[j].path == ops[i].path) ++j;
    if (!out.empty()) out += ", ";
    out += std::string(OpName(ops[i].op)) + " " + RoleName(RoleOf(ops[i].path, video));
    if (j - i > 1) out += " x" + std::to_string(j - i);
    i = j;
  }
  return out;
}
