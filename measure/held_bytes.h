// The file's bytes as the measurement holds them: the head, from the start,
// and a window at the end, grown toward the start. Each grows by reads twice
// as large as what it holds (each read kept as it came: nothing held is
// copied again), so that what is read follows what is asked for. A read that
// lies wholly among them is a copy; any other goes to the file, and is
// counted: one at a time, or (reading ahead) a piece from there on, twice as
// large each time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "ebml/walk.h"

// What the head and the window hold after their first read.
constexpr uint64_t kFirstRead = uint64_t{64} << 10;

// The length of a read that grows `held` bytes: twice them, at least
// `wanted`, at most `most`.
constexpr uint64_t Grown(uint64_t held, uint64_t wanted, uint64_t most) {
  return std::min(most, std::max(wanted, held * 2));
}

class HeldBytes : public ByteSource {
 public:
  // The head is held in `head`, up to its first `headLimit` bytes.
  HeldBytes(std::vector<uint8_t>& head, uint64_t headLimit, ByteSource& file, uint64_t size)
      : head_(head), headLimit_(std::min(headLimit, size)), file_(file), size_(size), windowStart_(size) {}
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override;
  // A read of the head that came short fails the measurement too: what the
  // head holds would pass for the end of the file.
  bool Failed() const override { return headShort_ || file_.Failed(); }
  int Error() const override { return file_.Error(); }

  // Holds the head's first `length` bytes, in one read. False when that read
  // failed, came short, or found no memory.
  bool HoldHead(uint64_t length);
  // The head's bytes held so far: its first HeadHeld() bytes.
  uint64_t HeadHeld() const { return head_.size(); }
  // Holds every byte from `from` to the end of the file, reading what is not
  // held yet in one read. False when that read failed (nothing more is held).
  bool HoldFrom(uint64_t from);
  // The window: every byte from WindowStart() to the end of the file.
  uint64_t WindowStart() const { return windowStart_; }
  // Each place in the window where the four bytes `pattern` begin, from the start.
  void EachAt(const uint8_t (&pattern)[4], const std::function<void(uint64_t pos)>& visit) const;
  // From now on every read from the file is looked through for the four
  // bytes `pattern` (whole within one read); Seen() says whether one held them.
  void Watch(const uint8_t (&pattern)[4]) {
    std::copy(pattern, pattern + 4, watched_);
    watching_ = true;
  }
  bool Seen() const { return seen_; }
  // Where the window's last byte other than zero lies; WindowStart() - 1 where there is none.
  uint64_t LastNonZero() const;
  // Reads that went to the file.
  uint64_t Reads() const { return reads_; }
  // From now on a read that is not held reads ahead: the walk through the
  // last Clusters' blocks costs a few reads, not one per element.
  void ReadAhead() { aheadOn_ = true; }

 private:
  struct Piece {
    uint64_t start;
    std::vector<uint8_t> bytes;
    uint64_t End() const { return start + bytes.size(); }
  };
  uint32_t FromFile(uint64_t pos, uint8_t* out, uint32_t count);
  // Holds the head up to `end` at least, where it is not held already.
  void GrowHead(uint64_t end);
  // Whether [pos, pos + count) is held ahead after a read from `pos` on where it is not.
  bool Ahead(uint64_t pos, uint32_t count);
  // Copies the window's bytes [pos, pos + count) (all held).
  void Copy(uint64_t pos, uint8_t* out, uint64_t count) const;
  std::vector<uint8_t>& head_;
  uint64_t headLimit_;
  bool headShort_ = false;
  ByteSource& file_;
  uint64_t size_;
  std::vector<Piece> pieces_;  // from the end of the file back: each lies before the one before it
  uint64_t windowStart_;
  uint64_t reads_ = 0;
  bool aheadOn_ = false;
  uint8_t watched_[4] = {};
  bool watching_ = false;
  bool seen_ = false;
  uint64_t aheadStart_ = 0;
  std::vector<uint8_t> ahead_;
  uint64_t aheadLength_ = kFirstRead;  // the next read ahead's
};
