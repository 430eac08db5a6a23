/*
 * Serves reads of a file from bytes already in memory and goes to the file only for what they
 * lack. Read tries the head, the window at the end, a grown head, the piece read ahead, and last a
 * direct read. File reads pass through FromFile, which counts them and looks for the watched
 * pattern. The window is a list of pieces that HoldFrom extends toward the start, and the methods
 * that walk it depend on that order.
 */
#include "measure/held_bytes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ebml/ebml.h"

namespace {
// What is read ahead at most: the next piece is twice the last, up to this.
constexpr uint64_t kMostAhead = uint64_t{64} << 20;
}  // namespace

uint32_t HeldBytes::FromFile(uint64_t pos, uint8_t* out, uint32_t count) {
  ++reads_;
  const uint32_t got = file_.Read(pos, out, count);
  if (watching_ && !seen_) seen_ = Holds4(out, got, watched_);
  return got;
}

// Pieces are stored from the end of the file back, so the reverse walk goes up through the file
// and joins a range that spans several of them in order.
void HeldBytes::Copy(uint64_t pos, uint8_t* out, uint64_t count) const {
  for (auto it = pieces_.rbegin(); it != pieces_.rend() && count != 0; ++it) {
    if (pos >= it->End()) continue;
    const uint64_t n = std::min(count, it->End() - pos);
    std::memcpy(out, it->bytes.data() + (pos - it->start), static_cast<size_t>(n));
    out += n;
    pos += n;
    count -= n;
  }
}

bool HeldBytes::HoldHead(uint64_t length) {
  length = std::min(length, headLimit_);
  try {
    head_.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    head_.clear();
    return false;
  }
  const auto want = static_cast<uint32_t>(length);
  const uint32_t got = want == 0 ? 0 : FromFile(0, head_.data(), want);
  head_.resize(got);
  // The mark makes Failed() true and keeps GrowHead from reading again.
  headShort_ = got != want;
  return !Failed();
}

void HeldBytes::GrowHead(uint64_t end) {
  const uint64_t held = head_.size();
  if (end <= held || headShort_) return;
  // With 64 KiB held and an end at 70 KiB the head grows to 128 KiB, if the limit allows, and only
  // the new 64 KiB are read.
  const uint64_t length = Grown(held, end, headLimit_);
  try {
    head_.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    // Without memory the bytes held so far stay, and Read goes on to its other ways.
    head_.resize(static_cast<size_t>(held));
    return;
  }
  const auto want = static_cast<uint32_t>(length - held);
  const uint32_t got = FromFile(held, head_.data() + held, want);
  head_.resize(static_cast<size_t>(held + got));
  headShort_ = got != want;
}

uint32_t HeldBytes::Read(uint64_t pos, uint8_t* out, uint32_t count) {
  // An empty read names no buffer to copy into.
  if (count == 0) return 0;
  // Past the end of the file there is nothing to read.
  if (pos >= size_) return 0;
  const auto inHead = [&] { return pos < head_.size() && count <= head_.size() - pos; };
  if (inHead()) {
    std::memcpy(out, head_.data() + pos, count);
    return count;
  }
  // The window reaches the end of the file: what lies past it is not there.
  if (pos >= windowStart_ && windowStart_ < size_) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, size_ - pos));
    Copy(pos, out, n);
    return n;
  }
  if (pos < headLimit_) {
    GrowHead(std::min(headLimit_, pos + count));
    if (inHead()) {
      std::memcpy(out, head_.data() + pos, count);
      return count;
    }
  }
  // A read that crosses into the window skips this and goes to the file whole.
  if (aheadOn_ && pos + count <= windowStart_ && Ahead(pos, count)) {
    std::memcpy(out, ahead_.data() + (pos - aheadStart_), count);
    return count;
  }
  return FromFile(pos, out, count);
}

bool HeldBytes::Ahead(uint64_t pos, uint32_t count) {
  const auto holds = [&] { return pos >= aheadStart_ && pos - aheadStart_ + count <= ahead_.size(); };
  if (holds()) return true;
  // Up to the window, which holds the rest.
  const uint64_t length = std::min(std::max<uint64_t>(count, aheadLength_), windowStart_ - pos);
  if (length > UINT32_MAX) return false;
  // The piece before goes first: never two held at once.
  ahead_ = {};
  try {
    ahead_.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return false;
  }
  aheadStart_ = pos;
  // After a short read only the bytes that came count as held; where they do not cover the
  // request, Read asks the file directly.
  ahead_.resize(FromFile(pos, ahead_.data(), static_cast<uint32_t>(length)));
  aheadLength_ = Grown(aheadLength_, 0, kMostAhead);
  return holds();
}

bool HeldBytes::HoldFrom(uint64_t from) {
  if (from >= windowStart_) return true;
  // Built aside and added only once it is full, so a failure leaves the window as it was.
  Piece piece{from, {}};
  try {
    piece.bytes.resize(static_cast<size_t>(windowStart_ - from));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // What the head holds is copied; the rest up to the window is one read.
  const uint64_t fromHead = from < head_.size() ? std::min<uint64_t>(head_.size(), windowStart_) - from : 0;
  // With a head of 100 bytes, a window starting at 300 and a from of 40, 60 bytes are copied here
  // and the 200 from position 100 on are read below.
  if (fromHead != 0) std::memcpy(piece.bytes.data(), head_.data() + from, static_cast<size_t>(fromHead));
  const uint64_t rest = piece.bytes.size() - fromHead;
  if (rest != 0) {
    if (rest > UINT32_MAX) return false;
    const auto want = static_cast<uint32_t>(rest);
    if (FromFile(from + fromHead, piece.bytes.data() + fromHead, want) != want) return false;
  }
  pieces_.push_back(std::move(piece));
  windowStart_ = from;
  return true;
}

void HeldBytes::EachAt(const uint8_t (&pattern)[4], const std::function<void(uint64_t pos)>& visit) const {
  for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
    const uint8_t* d = it->bytes.data();
    const uint64_t n = it->bytes.size();
    for (uint64_t i = 0; i < n;) {
      const void* hit = std::memchr(d + i, pattern[0], static_cast<size_t>(n - i));
      if (hit == nullptr) break;
      i = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - d);
      const uint64_t pos = it->start + i;
      uint8_t four[4];
      // Near a piece's end the pattern runs on into the next one.
      if (pos + 4 <= size_) {
        if (i + 4 <= n) {
          std::memcpy(four, d + i, 4);
        } else {
          Copy(pos, four, 4);
        }
        if (std::memcmp(four, pattern, 4) == 0) visit(pos);
      }
      // One byte on, not four, so that overlapping matches are found too.
      ++i;
    }
  }
}

uint64_t HeldBytes::LastNonZero() const {
  for (const Piece& p : pieces_) {
    // The piece nearest the end of the file comes first, so the first nonzero byte met going
    // backward is the window's last.
    for (size_t i = p.bytes.size(); i > 0; --i) {
      if (p.bytes[i - 1] != 0) return p.start + i - 1;
    }
  }
  return windowStart_ - 1;
}
