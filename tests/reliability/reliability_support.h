// Shared helpers of the reliability suite: a scratch folder on tmpfs, quiet
// trace output, an independent reading of a fixture's structure, and the check
// that a video is in one of the states a command may leave it in.
#pragma once

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "port/format.h"
#include "tests/support/info_crc_site.h"
#include "tests/support/model_measure.h"
#include "tests/support/temp_dir.h"

// A scratch folder, on /dev/shm when there is one: thousands of runs each
// flush the video and the info file, which costs nothing there.
class ScratchDir {
 public:
  ScratchDir() {
    if (::access("/dev/shm", W_OK) == 0) {
      std::string tmpl = "/dev/shm/vantrolisca-rel-XXXXXX";
      if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    if (path_.empty()) {
      fallback_.emplace();
      path_ = fallback_->path();
    }
    struct statfs fs {};
    inMemory_ = ::statfs(path_.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
  }
  // On a disk each flush costs milliseconds: long sweeps take fewer points.
  bool inMemory() const { return inMemory_; }
  ~ScratchDir() {
    if (fallback_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::optional<TempDir> fallback_;
  std::string path_;
  bool inMemory_ = false;
};

// The scans write trace lines; thousands of runs would flood the test log.
// Drops them while it lives.
class QuietTrace {
 public:
  QuietTrace() { SetTraceSink(DiscardTrace); }
  ~QuietTrace() { SetTraceSink(nullptr); }
  QuietTrace(const QuietTrace&) = delete;
  QuietTrace& operator=(const QuietTrace&) = delete;
};

// Runs a command with its trace lines silenced (test failures still show).
template <class F>
auto Quietly(F&& f) {
  QuietTrace quiet;
  return f();
}

// A minimal EBML reader for the tests, sharing no code with the tool.
struct RawHeader {
  bool ok = false;
  uint32_t id = 0;
  uint64_t dataPos = 0;  // first byte of the payload
  uint64_t size = 0;
  bool unknown = false;  // all-ones size
};

inline int VintWidth(uint8_t b) {
  for (int w = 1; w <= 8; ++w)
    if (b & (0x80 >> (w - 1))) return w;
  return 0;
}

inline RawHeader ParseHeader(const std::vector<uint8_t>& f, uint64_t pos) {
  RawHeader h;
  if (pos >= f.size()) return h;
  const int idw = VintWidth(f[pos]);
  if (idw == 0 || idw > 4 || pos + static_cast<uint64_t>(idw) >= f.size()) return h;
  for (int i = 0; i < idw; ++i) h.id = h.id << 8 | f[pos + static_cast<uint64_t>(i)];
  const uint64_t s = pos + static_cast<uint64_t>(idw);
  const int sw = VintWidth(f[s]);
  if (sw == 0 || s + static_cast<uint64_t>(sw) > f.size()) return h;
  uint64_t v = f[s] & (0xFFu >> sw);
  bool ones = v == (0xFFu >> sw);
  for (int i = 1; i < sw; ++i) {
    v = v << 8 | f[s + static_cast<uint64_t>(i)];
    ones = ones && f[s + static_cast<uint64_t>(i)] == 0xFF;
  }
  h.size = v;
  h.unknown = ones;
  h.dataPos = s + static_cast<uint64_t>(sw);
  h.ok = true;
  return h;
}

// Where a file keeps its Info CRC-32 and its Clusters, from one walk over the
// whole file: the sweep's cut points and the CRC it checks.
struct FileModel {
  struct Block {
    uint64_t timecodeEnd;  // the prefix must reach this far for the block to count
    int16_t timecode;
    bool simple;
  };
  struct ClusterInfo {
    uint64_t headerEnd;
    uint64_t timecodeEnd = UINT64_MAX;
    uint32_t timecode = 0;
    std::vector<Block> blocks;
  };
  uint64_t ebmlEnd = 0;
  uint64_t segmentHeaderEnd = 0;
  uint64_t infoDataPos = 0;
  uint64_t infoEnd = 0;
  bool infoCrc = false;
  uint64_t durationPos = 0;  // 0: none
  uint32_t durationLength = 0;
  std::vector<ClusterInfo> clusters;

  bool HasDuration(uint64_t n) const { return durationPos != 0 && durationPos + durationLength <= n; }
};

inline FileModel ModelOf(const std::vector<uint8_t>& f) {
  constexpr uint32_t kSegment = 0x18538067, kInfo = 0x1549A966, kCluster = 0x1F43B675, kDuration = 0x4489,
                     kTimecode = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kBlock = 0xA1, kCrc = 0xBF;
  FileModel m;
  const RawHeader ebml = ParseHeader(f, 0);
  if (!ebml.ok) return m;
  m.ebmlEnd = ebml.dataPos + ebml.size;
  const RawHeader seg = ParseHeader(f, m.ebmlEnd);
  if (!seg.ok || seg.id != kSegment) return m;
  m.segmentHeaderEnd = seg.dataPos;
  const auto blockTimecode = [&](uint64_t dataPos, FileModel::Block& b) {
    if (dataPos >= f.size()) return false;
    const uint64_t at = dataPos + static_cast<uint64_t>(VintWidth(f[dataPos]));
    b.timecodeEnd = at + 2;
    if (at + 2 <= f.size()) b.timecode = static_cast<int16_t>(f[at] << 8 | f[at + 1]);
    return true;
  };
  uint64_t clusterEnd = 0;
  bool inCluster = false;
  // A damaged header before the first Cluster is stepped over, as readers
  // resync: to the next 4-byte ID of the Segment's own children in the head
  // that begins a Cluster, or an element followed by another, a Void or the end.
  const auto own = [&f](uint64_t at) {
    if (at + 4 > f.size() || at + 4 > (uint64_t{1} << 20)) return false;
    const uint32_t id = uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
    return id == 0x114D9B74 || id == kInfo || id == 0x1654AE6B || id == 0x1043A770 || id == kCluster ||
           id == 0x1C53BB6B || id == 0x1941A469 || id == 0x1254C367;
  };
  const auto resync = [&](uint64_t damaged) -> std::optional<uint64_t> {
    const uint64_t head = std::min<uint64_t>(f.size(), uint64_t{1} << 20);
    for (uint64_t p = damaged + 1; p + 4 <= head; ++p) {
      if (!own(p)) continue;
      const RawHeader h = ParseHeader(f, p);
      if (!h.ok || h.dataPos > head) continue;
      if (h.id == kCluster) return p;
      const uint64_t end = h.dataPos + h.size;
      if (!h.unknown && (end == f.size() || own(end) || (end < head && f[end] == 0xEC))) return p;
    }
    return std::nullopt;
  };
  for (uint64_t pos = seg.dataPos; pos < f.size();) {
    const RawHeader h = ParseHeader(f, pos);
    if (!h.ok && m.clusters.empty() && pos + 1 < f.size()) {
      if (const std::optional<uint64_t> next = resync(pos)) {
        pos = *next;
        continue;
      }
    }
    if (!h.ok) break;
    const bool levelOne = h.id > 0xFFFFFF;  // 4-byte IDs: Cluster, Info, Cues, Tags, ...
    if (inCluster && (pos >= clusterEnd || levelOne)) inCluster = false;
    if (h.id == kCluster) {
      m.clusters.push_back({h.dataPos, UINT64_MAX, 0, {}});
      inCluster = true;
      clusterEnd = h.unknown ? UINT64_MAX : h.dataPos + h.size;
      pos = h.dataPos;  // walk its children
      continue;
    }
    if (inCluster) {
      auto& c = m.clusters.back();
      if (h.id == kTimecode) {
        c.timecodeEnd = h.dataPos + h.size;
        c.timecode = 0;
        for (uint64_t i = 0; i < h.size && h.dataPos + i < f.size(); ++i)
          c.timecode = c.timecode << 8 | f[h.dataPos + i];
      } else if (h.id == kSimpleBlock) {
        FileModel::Block b{0, 0, true};
        if (blockTimecode(h.dataPos, b)) c.blocks.push_back(b);
      } else if (h.id == kBlockGroup) {
        for (uint64_t q = h.dataPos; q < h.dataPos + h.size;) {
          const RawHeader child = ParseHeader(f, q);
          if (!child.ok) break;
          if (child.id == kBlock) {
            FileModel::Block b{0, 0, false};
            if (blockTimecode(child.dataPos, b)) c.blocks.push_back(b);
            break;
          }
          q = child.dataPos + child.size;
        }
      }
    } else if (h.id == kInfo) {
      m.infoDataPos = h.dataPos;
      m.infoEnd = h.dataPos + h.size;
      for (uint64_t q = h.dataPos; q < m.infoEnd;) {
        const RawHeader child = ParseHeader(f, q);
        if (!child.ok) break;
        if (q == h.dataPos && child.id == kCrc && child.size == 4) m.infoCrc = true;
        if (child.id == kDuration) {
          m.durationPos = child.dataPos;
          m.durationLength = static_cast<uint32_t>(child.size);
          break;
        }
        q = child.dataPos + child.size;
      }
    }
    if (h.unknown) break;
    pos = h.dataPos + h.size;
  }
  return m;
}

// Whether the Info the model found begins with a CRC-32 that is true over the
// rest of Info's data, read from the bytes alone.
inline bool InfoCrcTrue(const uint8_t* data, uint64_t size, const ModelMeasurement& m) {
  const uint64_t first = m.infoDataPos;
  const uint64_t end = first + m.infoSize;
  if (m.infoPos == 0 || m.infoSize < 6 || end > size || data[first] != 0xBF || data[first + 1] != 0x84) return false;
  const uint32_t stored = uint32_t{data[first + 2]} | uint32_t{data[first + 3]} << 8 | uint32_t{data[first + 4]} << 16 |
                          uint32_t{data[first + 5]} << 24;
  return BitwiseCrc32(data + first + 6, end - first - 6) == stored;
}

// How a video compares with the states a command may leave it in.
enum class VideoState { Original, Rewritten, Other };

inline VideoState StateOf(const std::vector<uint8_t>& now, const std::vector<uint8_t>& original,
                          const std::vector<uint8_t>& rewritten) {
  if (now == original) return VideoState::Original;
  if (now == rewritten) return VideoState::Rewritten;
  return VideoState::Other;
}

inline const char* Name(VideoState s);
inline void PrintTo(VideoState s, std::ostream* os) { *os << Name(s); }

inline const char* Name(VideoState s) {
  switch (s) {
    case VideoState::Original:
      return "original";
    case VideoState::Rewritten:
      return "rewritten";
    case VideoState::Other:
      return "NEITHER";
  }
  return "?";
}
