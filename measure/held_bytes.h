// The file's bytes as the measurement holds them: the head, read first, and
// a window at the end, grown toward the start one read at a time (each read
// kept as it came: nothing held is copied again). A read that lies wholly
// among them is a copy; any other goes to the file, and is counted: one at a
// time, or (reading ahead) a piece from there on, twice as large each time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ebml/walk.h"

class HeldBytes : public ByteSource {
 public:
  HeldBytes(const std::vector<uint8_t>& head, ByteSource& file, uint64_t size)
      : head_(head), file_(file), size_(size), windowStart_(size) {}
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override;
  bool Failed() const override { return file_.Failed(); }
  int Error() const override { return file_.Error(); }

  // Holds every byte from `from` to the end of the file, reading what is not
  // held yet in one read. False when that read failed (nothing more is held).
  bool HoldFrom(uint64_t from);
  // The window: every byte from WindowStart() to the end of the file.
  uint64_t WindowStart() const { return windowStart_; }
  // Each place in the window where the four bytes `pattern` begin, from the start.
  void EachAt(const uint8_t (&pattern)[4], const std::function<void(uint64_t pos)>& visit) const;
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
  // Whether [pos, pos + count) is held ahead after a read from `pos` on where it is not.
  bool Ahead(uint64_t pos, uint32_t count);
  // Copies the window's bytes [pos, pos + count) (all held).
  void Copy(uint64_t pos, uint8_t* out, uint64_t count) const;
  const std::vector<uint8_t>& head_;
  ByteSource& file_;
  uint64_t size_;
  std::vector<Piece> pieces_;  // from the end of the file back: each lies before the one before it
  uint64_t windowStart_;
  uint64_t reads_ = 0;
  bool aheadOn_ = false;
  uint64_t aheadStart_ = 0;
  std::vector<uint8_t> ahead_;
  uint64_t aheadLength_ = uint64_t{64} << 10;  // the next read ahead's
};
