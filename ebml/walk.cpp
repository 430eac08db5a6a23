#include "ebml/walk.h"

#include <algorithm>
#include <cstring>

namespace {
// An ID of up to 8 bytes and a size field of up to 8: one window holds any header.
constexpr uint32_t kHeaderWindow = 16;
}  // namespace

uint32_t MemorySource::Read(uint64_t pos, uint8_t* out, uint32_t count) {
  // An empty read may come with no buffer at all (an empty vector's data()):
  // memcpy must not see it.
  if (pos >= length_ || count == 0) return 0;
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, length_ - pos));
  std::memcpy(out, data_ + pos, n);
  return n;
}

uint32_t PrefixSource::Read(uint64_t pos, uint8_t* out, uint32_t count) {
  // An empty read names no buffer to copy into.
  if (count == 0) return 0;
  if (pos >= prefix_.size()) return rest_.Read(pos, out, count);
  const auto held = static_cast<uint32_t>(std::min<uint64_t>(count, prefix_.size() - pos));
  std::memcpy(out, prefix_.data() + pos, held);
  // What runs past the prefix is read from there on: the prefix is not read again.
  if (held == count) return count;
  return held + rest_.Read(pos + held, out + held, count - held);
}

uint32_t LimitedSource::Read(uint64_t pos, uint8_t* out, uint32_t count) {
  if (pos >= limit_) return 0;
  return source_.Read(pos, out, static_cast<uint32_t>(std::min<uint64_t>(count, limit_ - pos)));
}

HeaderFit ReadElement(ByteSource& source, uint64_t pos, uint64_t limit, EbmlElement& e) {
  e = EbmlElement{};
  e.pos = pos;
  e.size = kBadVintValue;
  if (pos >= limit) return HeaderFit::Cut;
  uint8_t window[kHeaderWindow] = {};
  const auto want = static_cast<uint32_t>(std::min<uint64_t>(kHeaderWindow, limit - pos));
  const uint64_t available = source.Read(pos, window, want);
  if (available == 0) return HeaderFit::Cut;
  e.idLength = GetVintLength(window);
  if (e.idLength == 0) return HeaderFit::Whole;
  if (e.idLength > available) return HeaderFit::Cut;
  // The ID is known even when its size field is not here.
  e.id = ReadElementId(window);
  if (e.idLength == available) return HeaderFit::Cut;
  const uint8_t* field = window + e.idLength;
  e.sizeLength = GetVintLength(field);
  if (e.sizeLength == 0) return HeaderFit::Whole;
  if (e.idLength + e.sizeLength > available) return HeaderFit::Cut;
  e.size = ReadVintValue(field);
  e.unknownSize = IsUnknownSize(e.size, static_cast<int32_t>(e.sizeLength));
  return HeaderFit::Whole;
}

bool ChildWalk::Next(EbmlElement& e) {
  if (reason_ != WalkEnd::Walking) return false;
  const auto end = [&](WalkEnd why) {
    reason_ = why;
    return false;
  };
  if (pending_ != WalkEnd::Walking) return end(pending_);
  if (pos_ >= end_) return end(WalkEnd::Done);
  // A strict walk decodes nothing past the parent's end.
  const uint64_t limit = rules_.keepOverflow ? UINT64_MAX : end_;
  if (ReadElement(source_, pos_, limit, e) == HeaderFit::Cut) {
    return end(source_.Failed() ? WalkEnd::ReadFailed : WalkEnd::Cut);
  }
  WalkEnd after = WalkEnd::Walking;
  if (e.idLength == 0 || e.sizeLength == 0) {
    if (!(e.idLength == 0 ? rules_.keepZeroIdByte : rules_.keepZeroSizeByte)) return end(WalkEnd::ZeroSizeByte);
    after = WalkEnd::ZeroSizeByte;
  } else if (e.id == 0 && !rules_.stepLongIds) {
    return end(WalkEnd::LongId);
  } else if (e.unknownSize && !rules_.stepUnknownSize) {
    return end(WalkEnd::UnknownSizeChild);
  } else if (e.size > end_ - std::min(end_, e.DataPos())) {
    if (!rules_.keepOverflow) return end(WalkEnd::OverflowsParent);
    after = WalkEnd::OverflowsParent;
  }
  last_ = e;
  pos_ = e.End();
  pending_ = after;
  return true;
}
