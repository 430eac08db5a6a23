#include "repair/info_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

#include "ebml/ebml.h"
#include "fileio/filerec.h"
#include "fileio/temporaries.h"
#include "port/texts.h"

namespace {

using namespace info_layout;

void StoreLE(uint8_t* p, uint64_t value, uint32_t width) {
  for (uint32_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t LoadLE(const uint8_t* p, uint32_t width) {
  uint64_t value = 0;
  for (uint32_t i = width; i-- > 0;) value = (value << 8) | p[i];
  return value;
}

void AppendFields(const std::vector<InfoField>& fields, std::vector<uint8_t>& out) {
  for (const InfoField& f : fields) {
    const size_t at = out.size();
    out.resize(at + 5 + f.bytes.size());
    out[at] = f.tag;
    StoreLE(&out[at + 1], f.bytes.size(), 4);
    std::copy(f.bytes.begin(), f.bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 5));
  }
}

// The fields from `at` to the end: they must fill it exactly, and each
// required tag must be one this release knows.
bool ParseFields(const std::vector<uint8_t>& bytes, size_t at, std::vector<InfoField>& fields) {
  if (bytes.size() - at > kMaxFields) return false;
  while (at < bytes.size()) {
    if (bytes.size() - at < 5) return false;
    InfoField f;
    f.tag = bytes[at];
    const uint64_t length = LoadLE(&bytes[at + 1], 4);
    at += 5;
    if (length > bytes.size() - at) return false;
    if (f.tag < kFirstOptionalTag && !KnownRequiredTag(f.tag)) return false;
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    f.bytes.assign(from, from + static_cast<std::ptrdiff_t>(length));
    at += length;
    fields.push_back(std::move(f));
  }
  return true;
}

}  // namespace

bool CreateTemporary(FileRec* rec, const std::string& path, std::string& temp) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  using namespace temporary_name;
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + kPrefix;
    for (size_t i = 0; i < kRandomLength; ++i) temp += kLetters[random() % (sizeof kLetters - 1)];
    temp += kSuffix;
    if (CreateNewFileRec(rec, temp)) return true;
    if (rec->error != EEXIST) return false;
  }
  return false;
}

const InfoField* FieldOf(const InfoRecord& record, uint8_t tag) {
  for (const InfoField& f : record.Fields) {
    if (f.tag == tag) return &f;
  }
  return nullptr;
}

void SetField(InfoRecord& record, uint8_t tag, std::vector<uint8_t> bytes) {
  for (InfoField& f : record.Fields) {
    if (f.tag == tag) {
      f.bytes = std::move(bytes);
      return;
    }
  }
  record.Fields.push_back({tag, std::move(bytes)});
}

bool KnownRequiredTag(uint8_t tag) {
  // The time before the first fix, and the binding to the video's content (repair/binding.h).
  return tag == kTagTimeBeforeFix || tag == 0x02;
}

bool InfoFileName(const std::string& videoPath, std::string& infoPath) {
  infoPath = videoPath + kInfoExtension;
  const size_t slash = infoPath.rfind('/');
  const size_t nameLength = slash == std::string::npos ? infoPath.size() : infoPath.size() - slash - 1;
  return infoPath.size() < PATH_MAX && nameLength <= NAME_MAX;
}

std::vector<uint8_t> EncodeInfoRecord(const InfoRecord& r) {
  std::vector<uint8_t> out;
  if (r.Version == kVersionRegion) {
    const auto length = static_cast<uint32_t>(r.OldBytes.size());
    out.assign(kRegionAt + 2 * size_t{length}, 0);
    StoreLE(&out[kPosAt], r.RegionPos, 8);
    StoreLE(&out[kLengthAt], length, 4);
    StoreLE(&out[kDurationPosAt], r.DurationPos, 8);
    StoreLE(&out[kDurationLengthAt], r.DurationByteLength, 4);
    StoreLE(&out[kCrcPosAt], r.CrcPos, 8);
    std::copy(r.OldBytes.begin(), r.OldBytes.end(), out.begin() + kRegionAt);
    std::copy(r.NewBytes.begin(), r.NewBytes.end(), out.begin() + kRegionAt + static_cast<std::ptrdiff_t>(length));
  } else {
    out.assign(kBytesAt + r.DurationByteLength, 0);
    StoreLE(&out[kPosAt], r.DurationPos, 8);
    StoreLE(&out[kLengthAt], r.DurationByteLength, 4);
    std::memcpy(&out[kBytesAt], r.DurationByte, r.DurationByteLength);
  }
  std::memcpy(&out[kMagicAt], kInfoMagic, kMagicLength);
  out[kVersionAt] = r.Version;
  if (!r.Fields.empty()) {
    out[kVersionAt] = static_cast<uint8_t>(r.Version + kVersionFieldsStep);
    AppendFields(r.Fields, out);
  }
  return out;
}

bool DecodeInfoRecord(const std::vector<uint8_t>& bytes, InfoRecord& record) {
  if (bytes.size() < kBytesAt || std::memcmp(&bytes[kMagicAt], kInfoMagic, kMagicLength) != 0) return false;
  InfoRecord r;
  r.Version = bytes[kVersionAt];
  const bool fields =
      r.Version == kVersionRewrite + kVersionFieldsStep || r.Version == kVersionRegion + kVersionFieldsStep;
  if (fields) r.Version = static_cast<uint8_t>(r.Version - kVersionFieldsStep);
  size_t bodyEnd = 0;
  if (r.Version == kVersionRegion) {
    if (bytes.size() < kRegionAt) return false;
    r.RegionPos = LoadLE(&bytes[kPosAt], 8);
    const auto length = static_cast<uint32_t>(LoadLE(&bytes[kLengthAt], 4));
    r.DurationPos = LoadLE(&bytes[kDurationPosAt], 8);
    r.DurationByteLength = static_cast<uint32_t>(LoadLE(&bytes[kDurationLengthAt], 4));
    r.CrcPos = LoadLE(&bytes[kCrcPosAt], 8);
    // The new Duration's payload lies inside the region, and the region is whole here.
    if (length == 0 || length > kMaxRegion || bytes.size() < kRegionAt + 2 * size_t{length}) return false;
    if ((r.DurationByteLength != 4 && r.DurationByteLength != 8) || r.DurationPos < r.RegionPos ||
        r.DurationPos - r.RegionPos > length - r.DurationByteLength) {
      return false;
    }
    if (r.CrcPos != 0 && (r.CrcPos < r.RegionPos || r.CrcPos - r.RegionPos > length - 4)) return false;
    const auto oldAt = bytes.begin() + static_cast<std::ptrdiff_t>(kRegionAt);
    const auto newAt = oldAt + static_cast<std::ptrdiff_t>(length);
    r.OldBytes.assign(oldAt, newAt);
    r.NewBytes.assign(newAt, newAt + static_cast<std::ptrdiff_t>(length));
    bodyEnd = kRegionAt + 2 * size_t{length};
  } else {
    // Any other version byte reads as the first layout, as it always did.
    r.DurationPos = LoadLE(&bytes[kPosAt], 8);
    r.DurationByteLength = static_cast<uint32_t>(LoadLE(&bytes[kLengthAt], 4));
    // A record cut short, or longer than any Duration, is no backup to write back.
    if (r.DurationByteLength > 8 || bytes.size() < kBytesAt + r.DurationByteLength) return false;
    std::memcpy(r.DurationByte, &bytes[kBytesAt], r.DurationByteLength);
    bodyEnd = kBytesAt + r.DurationByteLength;
  }
  // Bytes after a version 1 or 2 body were never read, and still are not.
  if (fields && !ParseFields(bytes, bodyEnd, r.Fields)) return false;
  record = std::move(r);
  return true;
}

bool MakeInfoFile(const InfoRecord& record, const std::string& path, InfoFileFailure& failure) {
  const auto failed = [&failure](const char* message, int why) {
    failure = {message, why};
    return false;
  };
  if (record.Version != kVersionRegion && record.DurationByteLength > 8) return failed(text::kInfoNotCreated, 0);
  // Written under a temporary name and renamed when complete, so a crash never
  // leaves a partial backup under the real name.
  ScopedFileRec rec;
  std::string temp;
  if (!CreateTemporary(rec.get(), path, temp)) return failed(text::kInfoNotCreated, rec->error);
  const std::vector<uint8_t> bytes = EncodeInfoRecord(record);
  const auto length = static_cast<uint32_t>(bytes.size());
  bool ok = WriteFileRec(rec.get(), bytes.data(), length) == length;
  ok = FlushFileRec(rec.get()) && ok;
  int why = 0;
  // Read back: a backup that does not hold what was meant would give Restore
  // wrong bytes to write into the video.
  if (ok) {
    std::vector<uint8_t> back(length);
    ok = ReadFileRecAt(rec.get(), 0, back.data(), length) == length && back == bytes;
    // Other bytes than were written, or fewer, with no error of the system's:
    // the storage did not keep them, which is what EIO says.
    if (!ok) why = rec->error != 0 ? rec->error : EIO;
  }
  if (!ok && why == 0) why = rec->error;
  ok = rec.Close() && ok;
  // A temporary left behind is never read as a backup; the reason given
  // stays the first failure's.
  if (!ok) {
    if (why == 0) why = rec->error;
    (void)RemoveFile(temp);
    return failed(text::kInfoNotWritten, why);
  }
  if (!RenameNoReplace(temp, path)) {
    why = errno;
    (void)RemoveFile(temp);
    return failed(text::kInfoNotCreated, why);
  }
  // The backup counts only once its folder entry is on the disk too; without
  // that the video is not touched, and the name goes again.
  if (!SyncFolderOf(path)) {
    why = errno;
    // One that stays still holds the true old bytes, checked above.
    (void)RemoveFile(path);
    return failed(text::kInfoNotCreated, why);
  }
  return true;
}

InfoFileStatus ReadInfoFile(const std::string& path, InfoRecord& record) {
  ScopedFileRec rec;
  if (!OpenFileRec(rec.get(), path, GENERIC_READ)) return InfoFileStatus::Missing;
  // The largest record there is: a version 2 record of the largest region.
  constexpr uint64_t kLargest =
      info_layout::kRegionAt + 2 * uint64_t{info_layout::kMaxRegion} + info_layout::kMaxFields;
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(rec->size, kLargest)));
  const uint32_t got =
      bytes.empty() ? 0 : ReadFileRecAt(rec.get(), 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
  bytes.resize(got);
  return DecodeInfoRecord(bytes, record) ? InfoFileStatus::Good : InfoFileStatus::Bad;
}
