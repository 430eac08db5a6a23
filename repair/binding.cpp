/*
 * Ties a backup record to its video by file size and SHA-256 digests of both ends, with the bytes
 * a fix may change counted as zeros. ReadBinding computes these from the open video, and
 * SetBinding packs them into a field of the record. MatchBinding decodes that field and computes
 * the binding afresh to compare. SetBinding and Decode share one byte layout, so they must change
 * together.
 */
#include "repair/binding.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <vector>

#include "repair/change.h"

namespace {

using namespace binding_layout;

// Lowest byte first whatever the host's order; Load reverses it.
void Store(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t Load(const uint8_t* p, int width) {
  uint64_t value = 0;
  for (int i = width; i-- > 0;) value = (value << 8) | p[i];
  return value;
}

struct Span {
  uint64_t pos = 0;
  uint64_t length = 0;
};

// Zeros where a mask span meets the bytes read from `at`.
void Mask(std::vector<uint8_t>& bytes, uint64_t at, const Span& mask) {
  // With bytes read from 34464 and a mask of 8 at 34460, only 34464 to 34467 are zeroed; without
  // overlap the loop does not run.
  const uint64_t from = std::max(at, mask.pos);
  const uint64_t to = std::min(at + bytes.size(), mask.pos + mask.length);
  for (uint64_t i = from; i < to; ++i) bytes[static_cast<size_t>(i - at)] = 0;
}

bool Digest(FileRec* video, uint64_t pos, uint64_t length, const Span (&masks)[2], std::array<uint8_t, 32>& out) {
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  const auto count = static_cast<uint32_t>(length);
  // A short read gives no digest, while an empty video digests no bytes.
  if (count != 0 && (ReadFileRecAt(video, pos, bytes.data(), count) != count || video->readFailed)) return false;
  for (const Span& m : masks) Mask(bytes, pos, m);
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), bytes.data());
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, out.data());
  return true;
}

std::optional<FileBinding> Decode(const InfoField& field) {
  if (field.bytes.size() != kLength) return std::nullopt;
  const uint8_t* p = field.bytes.data();
  FileBinding b;
  b.size = Load(p, 8);
  b.span = static_cast<uint32_t>(Load(p + 8, 4));
  b.crcPos = Load(p + 12, 8);
  std::copy_n(p + 20, 32, b.head.begin());
  std::copy_n(p + 52, 32, b.tail.begin());
  // A span beyond any head this release reads would make it read megabytes.
  if (b.span == 0 || b.span > 16 * kSpan) return std::nullopt;
  return b;
}

}  // namespace

std::optional<FileBinding> ReadBinding(FileRec* video, const InfoRecord& record, uint64_t crcPos, uint32_t span) {
  const Change change = ChangeOf(record);
  // ChangeOf fills only oldBytes for a rewrite, so the region's length comes from there.
  const Span masks[2] = {{change.regionPos, change.oldBytes.size()}, {crcPos, crcPos != 0 ? 4u : 0u}};
  FileBinding b;
  b.size = video->size;
  b.span = span;
  b.crcPos = crcPos;
  // The ends may overlap: at 100000 bytes and a span of 65536 the tail starts at 34464.
  const uint64_t length = std::min<uint64_t>(b.size, span);
  if (!Digest(video, 0, length, masks, b.head) || !Digest(video, b.size - length, length, masks, b.tail)) {
    return std::nullopt;
  }
  return b;
}

void SetBinding(InfoRecord& record, const FileBinding& b) {
  std::vector<uint8_t> bytes;
  Store(bytes, b.size, 8);
  Store(bytes, b.span, 4);
  Store(bytes, b.crcPos, 8);
  bytes.insert(bytes.end(), b.head.begin(), b.head.end());
  bytes.insert(bytes.end(), b.tail.begin(), b.tail.end());
  SetField(record, kTag, std::move(bytes));
}

BindingState MatchBinding(FileRec* video, const InfoRecord& record, int& error) {
  const InfoField* field = FieldOf(record, kTag);
  if (field == nullptr) return BindingState::Unbound;
  const std::optional<FileBinding> saved = Decode(*field);
  if (!saved) return BindingState::Bad;
  // Cut or grown: no need to read a byte.
  if (video->size != saved->size) return BindingState::Foreign;
  // The saved span and CRC position are reused, since other values would digest or mask different
  // bytes and the video's own binding would not match.
  const std::optional<FileBinding> now = ReadBinding(video, record, saved->crcPos, saved->span);
  if (!now) {
    error = video->error;
    return BindingState::Unread;
  }
  return *now == *saved ? BindingState::Own : BindingState::Foreign;
}
