// The info file: the backup of what a video held before its first rewrite,
// kept beside the video as "<video>.Vantrolisca".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/filerec.h"

// The record's layout, little-endian numbers:
//   0  magic "Vantrolisca" (11 bytes)     11  version (1 byte)
// version 1, a Duration's payload rewritten in place:
//   12 DurationPos (8)   20 DurationByteLength (4)   24 the old payload (length, at most 8)
// version 2, a Duration written where there was none; a region of the head changed:
//   12 region position (8)   20 region length (4)
//   24 the new Duration's payload position (8)   32 its length (4)
//   36 the Info CRC-32's payload position inside the region (8; 0: none kept)
//   44 the old bytes (region length), then the new bytes (region length)
// versions 3 and 4: the body of version 1 or 2, then fields that bind the
// backup to its file, each [tag (1)][length (4)][bytes], up to the file's end.
// A reader refuses a record with a tag below 0x80 it does not know (it may be
// the very check that keeps a foreign backup out); tags from 0x80 on are notes
// it may pass over. Releases that know only versions 1 and 2 read version 3
// as version 1 (the old rule for unknown version bytes) and version 4 as no
// backup, never as a wrong one.
namespace info_layout {
constexpr size_t kMagicAt = 0;
constexpr size_t kMagicLength = 11;
constexpr size_t kVersionAt = 11;
constexpr size_t kPosAt = 12;
constexpr size_t kLengthAt = 20;
constexpr size_t kBytesAt = 24;  // version 1
constexpr size_t kDurationPosAt = 24;
constexpr size_t kDurationLengthAt = 32;
constexpr size_t kCrcPosAt = 36;
constexpr size_t kRegionAt = 44;  // version 2
constexpr uint8_t kVersionRewrite = 1;
constexpr uint8_t kVersionRegion = 2;
// A body's version plus this is the version on disk of a record with fields.
constexpr uint8_t kVersionFieldsStep = 2;
constexpr uint8_t kFirstOptionalTag = 0x80;
// The fields of a record together (they are a few small facts).
constexpr uint32_t kMaxFields = 1u << 16;
// A region is a part of the head (at most 1 MiB).
constexpr uint32_t kMaxRegion = 1u << 20;
// The video's modification time before the first fix: seconds (8, signed),
// then nanoseconds (4).
constexpr uint8_t kTagTimeBeforeFix = 0x01;
// A rewrite's: Info's CRC-32 payload as it stood before the fix, true or not:
// its position (8), then its 4 bytes. A release that passes over it restores
// the Duration and makes a true CRC-32 true for it, as before.
constexpr uint8_t kTagCrcBefore = 0x81;
}  // namespace info_layout

// One field after a record's body; the tags are named where they are used.
struct InfoField {
  uint8_t tag = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const InfoField&) const = default;
};

struct InfoRecord {
  // The body's layout: kVersionRewrite or kVersionRegion, whether or not
  // fields follow (on disk a record with fields has kVersionFieldsStep more).
  uint8_t Version = info_layout::kVersionRewrite;
  uint64_t DurationPos = 0;  // first payload byte in the video
  uint32_t DurationByteLength = 0;
  uint8_t DurationByte[8] = {};  // file order; version 1 only
  // Version 2.
  uint64_t RegionPos = 0;
  std::vector<uint8_t> OldBytes;
  std::vector<uint8_t> NewBytes;
  uint64_t CrcPos = 0;
  // Versions 3 and 4, in file order.
  std::vector<InfoField> Fields;
};

// The field of that tag, or nullptr.
const InfoField* FieldOf(const InfoRecord& record, uint8_t tag);
// Sets the field of that tag, replacing one there was.
void SetField(InfoRecord& record, uint8_t tag, std::vector<uint8_t> bytes);
// The tags below kFirstOptionalTag that this release reads; a record with
// another is refused. Code that adds a required tag lists it here.
bool KnownRequiredTag(uint8_t tag);

enum class InfoFileStatus { Missing, Bad, Good };

constexpr char kInfoMagic[] = "Vantrolisca";
constexpr char kInfoExtension[] = ".Vantrolisca";

// False when the info file's name would be too long for the file system.
bool InfoFileName(const std::string& videoPath, std::string& infoPath);

std::vector<uint8_t> EncodeInfoRecord(const InfoRecord& record);
// False for bytes that are no whole record.
bool DecodeInfoRecord(const std::vector<uint8_t>& bytes, InfoRecord& record);

// Why an info file was not made: the designed message and the system's reason (0: none).
struct InfoFileFailure {
  const char* message = nullptr;
  int error = 0;
};

// Writes the record. The file appears whole or not at all, under a temporary
// name created exclusively beside it; on failure no file is left behind and
// `failure` says why.
[[nodiscard]] bool MakeInfoFile(const InfoRecord& record, const std::string& path, InfoFileFailure& failure);

InfoFileStatus ReadInfoFile(const std::string& path, InfoRecord& record);

// A name beside `path` that nothing else uses (".Vantrolisca-XXXXXXXX.tmp"):
// created with O_EXCL, never through a link, and short, so any folder that
// holds `path`'s name holds it too. `temp` gives the name.
bool CreateTemporary(FileRec* rec, const std::string& path, std::string& temp);
