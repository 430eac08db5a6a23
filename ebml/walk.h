// The one way the tool reads element headers and walks a master's children,
// over bytes in memory or in a file. A walk gives each child as an EbmlElement and
// ends with a named reason; what the measurement forgives is said by its rules.
#pragma once

#include <cstdint>
#include <vector>

#include "ebml/ebml.h"

// One element's place: where it starts, its header and its data.
struct EbmlElement {
  uint32_t id = 0;          // 0: a zero first byte, or an ID of 5 to 8 bytes
  uint64_t pos = 0;         // the ID's first byte
  uint32_t idLength = 0;    // 0 to 8
  uint32_t sizeLength = 0;  // 0: a zero byte where the size field's length marker belongs
  uint64_t size = 0;        // kBadVintValue when sizeLength is 0
  bool unknownSize = false;
  uint32_t HeaderLength() const { return idLength + sizeLength; }
  uint64_t SizePos() const { return pos + idLength; }
  uint64_t DataPos() const { return pos + HeaderLength(); }
  uint64_t End() const { return DataPos() + size; }
  uint64_t Length() const { return HeaderLength() + size; }
  bool operator==(const EbmlElement&) const = default;
};

// Where a walk gets its bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `count` bytes from `pos` on; gives how many there were.
  virtual uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) = 0;
  // True once a read gave fewer bytes than the source held: an I/O error.
  virtual bool Failed() const { return false; }
  // The system's reason for that failure (errno; 0: none known).
  virtual int Error() const { return 0; }
};

// Bytes in memory; offsets are positions.
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, uint64_t length) : data_(data), length_(length) {}
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override;

 private:
  const uint8_t* data_;
  uint64_t length_;
};

// A source whose first bytes are held in memory: reads among them are
// copies, and only what lies past them goes to the source behind.
class PrefixSource : public ByteSource {
 public:
  PrefixSource(const std::vector<uint8_t>& prefix, ByteSource& rest) : prefix_(prefix), rest_(rest) {}
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override;
  bool Failed() const override { return rest_.Failed(); }
  int Error() const override { return rest_.Error(); }

 private:
  const std::vector<uint8_t>& prefix_;
  ByteSource& rest_;
};

// The first `limit` bytes of a source, and nothing past them: a header that
// runs past them is cut there.
class LimitedSource : public ByteSource {
 public:
  LimitedSource(ByteSource& source, uint64_t limit) : source_(source), limit_(limit) {}
  uint32_t Read(uint64_t pos, uint8_t* out, uint32_t count) override;
  bool Failed() const override { return source_.Failed(); }
  int Error() const override { return source_.Error(); }

 private:
  ByteSource& source_;
  uint64_t limit_;
};

enum class HeaderFit { Whole, Cut };
// The header at `pos`, decoded only from bytes the source gave, and none at or
// past `limit`. A cut header still names its ID when the whole ID was read.
// A zero byte where a length marker belongs is Whole: no further byte could change it.
HeaderFit ReadElement(ByteSource& source, uint64_t pos, uint64_t limit, EbmlElement& e);

enum class WalkEnd {
  Walking,
  Done,             // the next child would start at or past the parent's end
  Cut,              // a header runs past the bytes there are
  ZeroSizeByte,     // a zero byte where an ID's or a size field's length marker belongs
  LongId,           // an ID of 5 to 8 bytes, which Matroska never uses
  OverflowsParent,  // a child that runs past its parent's end
  UnknownSizeChild,
  ReadFailed,
};

// What a walk forgives. Each lenient rule gives the child anyway; the strict
// form ends the walk at it, with the child still left in the EbmlElement.
struct WalkRules {
  bool keepOverflow = false;      // given; the walk steps past the parent's end and so ends
  bool keepZeroSizeByte = false;  // a size field's: given with size kBadVintValue; the walk then ends
  bool keepZeroIdByte = false;    // an ID's: given with ID 0 and size kBadVintValue; the walk then ends
  bool stepLongIds = false;       // given with ID 0 and stepped over
  bool stepUnknownSize = false;   // stepped over by the all-ones value of its size field
};

class ChildWalk {
 public:
  // The children from `from` up to `end`, under rules the caller names
  // (matroska/head.h chooses them for the tool).
  ChildWalk(ByteSource& source, uint64_t from, uint64_t end, WalkRules rules)
      : source_(source), pos_(from), end_(end), rules_(rules) {}
  // The next child; false once the walk has ended (see Reason).
  bool Next(EbmlElement& e);
  // The next child is the first child of the one just given.
  void Enter() { Resume(last_.DataPos()); }
  // The one just given spans `size` bytes of data, whatever its size field says.
  void Reach(uint64_t size) { Resume(last_.DataPos() + size); }
  // Where the next child would start (or where the walk ended).
  uint64_t Position() const { return pos_; }
  WalkEnd Reason() const { return reason_; }

 private:
  void Resume(uint64_t pos) {
    pos_ = pos;
    pending_ = WalkEnd::Walking;
  }
  ByteSource& source_;
  uint64_t pos_;
  uint64_t end_;
  WalkRules rules_;
  EbmlElement last_;
  WalkEnd reason_ = WalkEnd::Walking;
  WalkEnd pending_ = WalkEnd::Walking;  // a child given that ends the walk behind it
};
