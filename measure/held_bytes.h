// The file's bytes as the measurement holds them: the head, read first, and
// a window at the end, grown toward the start one read at a time. A read
// that lies wholly among them is a copy; any other goes to the file, and is
// counted.
#pragma once

#include <cstdint>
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
  // The window: every byte from WindowStart() to the end, in one piece.
  uint64_t WindowStart() const { return windowStart_; }
  const uint8_t* Window() const { return window_.data(); }
  // Reads that went to the file, and their bytes.
  uint64_t Reads() const { return reads_; }
  uint64_t BytesRead() const { return bytesRead_; }

 private:
  uint32_t FromFile(uint64_t pos, uint8_t* out, uint32_t count);
  const std::vector<uint8_t>& head_;
  ByteSource& file_;
  uint64_t size_;
  std::vector<uint8_t> window_;
  uint64_t windowStart_;
  uint64_t reads_ = 0;
  uint64_t bytesRead_ = 0;
};
