#include "measure/held_bytes.h"

#include <algorithm>
#include <cstring>
#include <new>

uint32_t HeldBytes::FromFile(uint64_t pos, uint8_t* out, uint32_t count) {
  ++reads_;
  const uint32_t got = file_.Read(pos, out, count);
  bytesRead_ += got;
  return got;
}

uint32_t HeldBytes::Read(uint64_t pos, uint8_t* out, uint32_t count) {
  // An empty read names no buffer to copy into.
  if (count == 0) return 0;
  if (pos < head_.size() && count <= head_.size() - pos) {
    std::memcpy(out, head_.data() + pos, count);
    return count;
  }
  // The window reaches the end of the file: what lies past it is not there.
  if (pos >= windowStart_ && windowStart_ < size_) {
    if (pos >= size_) return 0;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, size_ - pos));
    std::memcpy(out, window_.data() + (pos - windowStart_), n);
    return n;
  }
  return FromFile(pos, out, count);
}

bool HeldBytes::HoldFrom(uint64_t from) {
  if (from >= windowStart_) return true;
  const uint64_t added = windowStart_ - from;
  std::vector<uint8_t> grown;
  try {
    grown.resize(static_cast<size_t>(size_ - from));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // What the head holds is copied; the rest up to the window is one read.
  const uint64_t fromHead = from < head_.size() ? std::min<uint64_t>(head_.size(), windowStart_) - from : 0;
  if (fromHead != 0) std::memcpy(grown.data(), head_.data() + from, static_cast<size_t>(fromHead));
  const uint64_t rest = added - fromHead;
  if (rest != 0) {
    if (rest > UINT32_MAX) return false;
    const auto want = static_cast<uint32_t>(rest);
    if (FromFile(from + fromHead, grown.data() + fromHead, want) != want) return false;
  }
  if (!window_.empty()) std::memcpy(grown.data() + added, window_.data(), window_.size());
  window_ = std::move(grown);
  windowStart_ = from;
  return true;
}
