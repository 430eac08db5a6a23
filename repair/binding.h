// What a backup knows of the video it came from, so that it is written back
// into that video only: the file's size and digests of its first and last
// bytes as the fix left them. Content, not the inode: a video moved or copied
// with its backup is still the same recording, and a recorder that makes a new
// file under the old name is not.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "fileio/filerec.h"
#include "repair/info_file.h"

namespace binding_layout {
// The field: size (8), span (4), the masked Info CRC-32 payload (8; 0: none),
// the digest of the head (32), the digest of the tail (32).
constexpr uint8_t kTag = 0x02;
constexpr size_t kLength = 8 + 4 + 8 + 32 + 32;
// Bytes digested at each end: the head up to its first Clusters in most
// recordings, and the last frames, which no two recordings share.
constexpr uint32_t kSpan = 64 * 1024;
}  // namespace binding_layout

struct FileBinding {
  uint64_t size = 0;
  uint32_t span = binding_layout::kSpan;
  uint64_t crcPos = 0;  // an Info CRC-32 payload the change may make true again
  std::array<uint8_t, 32> head{};
  std::array<uint8_t, 32> tail{};
  bool operator==(const FileBinding&) const = default;
};

// The binding of the video now, for the record's change. The bytes the change
// writes (its region and the CRC-32 at `crcPos`) count as zeros, so the video
// gives the same binding before the change, after it and after Restore.
// Nullopt when the video could not be read.
std::optional<FileBinding> ReadBinding(FileRec* video, const InfoRecord& record, uint64_t crcPos,
                                       uint32_t span = binding_layout::kSpan);

void SetBinding(InfoRecord& record, const FileBinding& binding);

enum class BindingState {
  Unbound,  // a record of an older release: nothing to compare
  Bad,      // a binding field that is no binding
  Own,      // the video is the one the record came from
  Foreign,  // another file, or this one cut or changed since the fix
  Unread,   // the video could not be read
};

// Compares the record's binding with the video as it is now.
BindingState MatchBinding(FileRec* video, const InfoRecord& record, int& error);
