// One element's header read within its bounds, and the child walk over a
// master: each way it ends, its position, a read that fails.
#include <gtest/gtest.h>

#include <vector>

#include "ebml/ebml.h"
#include "ebml/walk.h"
#include "tests/support/mkv_builder.h"

namespace {

// Every lenient rule at once.
constexpr WalkRules kEveryChild{true, true, true, true, true};

// The bounded reader decodes only what lies inside the bytes it is given.
TEST(Ebml, BoundedHeader) {
  struct Case {
    const char* what;
    Bytes bytes;
    HeaderFit fit;
    uint32_t id, idLength, sizeLength;
    uint64_t size;
    bool unknown;
  };
  const uint64_t bad = kBadVintValue;
  const Case cases[] = {
      {"nothing read", {}, HeaderFit::Cut, 0, 0, 0, 0, false},
      {"one-byte ID, one-byte size", {0xEC, 0x82}, HeaderFit::Whole, 0xEC, 1, 1, 2, false},
      {"Info with an 8-byte size",
       {0x15, 0x49, 0xA9, 0x66, 0x01, 0, 0, 0, 0, 0, 0, 0x69},
       HeaderFit::Whole,
       0x1549A966,
       4,
       8,
       0x69,
       false},
      {"8-byte unknown size",
       {0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       HeaderFit::Whole,
       0x18538067,
       4,
       8,
       (uint64_t{1} << 56) - 1,
       true},
      {"ID cut", {0x1F, 0x43}, HeaderFit::Cut, 0, 4, 0, bad, false},
      {"size byte missing", {0x1F, 0x43, 0xB6, 0x75}, HeaderFit::Cut, 0x1F43B675, 4, 0, bad, false},
      {"size field cut", {0x1F, 0x43, 0xB6, 0x75, 0x01, 0xFF}, HeaderFit::Cut, 0x1F43B675, 4, 8, bad, false},
      {"zero first byte", {0x00, 0x81}, HeaderFit::Whole, 0, 0, 0, bad, false},
      {"zero size byte", {0x15, 0x49, 0xA9, 0x66, 0x00}, HeaderFit::Whole, 0x1549A966, 4, 0, bad, false},
      {"five-byte ID", {0x08, 1, 2, 3, 4, 0x81}, HeaderFit::Whole, 0, 5, 1, 1, false},
  };
  for (const auto& c : cases) {
    EbmlElement h;
    // Bytes behind the range must not be looked at: pad with what would change the answer.
    Bytes padded = c.bytes;
    padded.resize(padded.size() + 16, 0x81);
    MemorySource source(padded.data(), padded.size());
    EXPECT_EQ(ReadElement(source, 0, c.bytes.size(), h), c.fit) << c.what;
    EXPECT_EQ(h.id, c.id) << c.what;
    if (c.fit == HeaderFit::Cut) continue;
    EXPECT_EQ(h.idLength, c.idLength) << c.what;
    EXPECT_EQ(h.sizeLength, c.sizeLength) << c.what;
    EXPECT_EQ(h.size, c.size) << c.what;
    EXPECT_EQ(h.unknownSize, c.unknown) << c.what;
  }
}

struct Walked {
  std::vector<uint32_t> ids;
  WalkEnd reason;
  uint64_t position;
};

Walked Walk(const Bytes& bytes, uint64_t end, WalkRules rules) {
  MemorySource source(bytes.data(), bytes.size());
  ChildWalk walk(source, 0, end, rules);
  Walked out;
  EbmlElement e;
  while (walk.Next(e)) out.ids.push_back(e.id);
  out.reason = walk.Reason();
  out.position = walk.Position();
  return out;
}

// Each way a walk ends, strict and with the lenient rule that forgives it.
TEST(Walk, EndsWithItsReason) {
  const Bytes a = Element(0xEC, Bytes(2));
  const Bytes b = Element(0xE7, Bytes(1, 5));
  const WalkRules strict{};
  struct Case {
    const char* what;
    Bytes bytes;
    uint64_t end;  // 0: the bytes' length
    WalkRules rules;
    std::vector<uint32_t> ids;
    WalkEnd reason;
  };
  const Case cases[] = {
      {"every child", Cat({a, b}), 0, strict, {0xEC, 0xE7}, WalkEnd::Done},
      {"nothing", {}, 0, strict, {}, WalkEnd::Done},
      {"cut header", Cat({a, Bytes{0x1F, 0x43}}), 0, strict, {0xEC}, WalkEnd::Cut},
      {"zero size byte", Cat({a, Bytes{0xE7, 0x00, 1}}), 0, strict, {0xEC}, WalkEnd::ZeroSizeByte},
      {"zero size byte kept",
       Cat({a, Bytes{0xE7, 0x00, 1}}),
       0,
       WalkRules{.keepZeroSizeByte = true},
       {0xEC, 0xE7},
       WalkEnd::ZeroSizeByte},
      {"zero ID byte",
       Cat({a, Bytes{0x00, 0x81, 0}}),
       0,
       WalkRules{.keepZeroSizeByte = true},
       {0xEC},
       WalkEnd::ZeroSizeByte},
      {"zero ID byte kept",
       Cat({a, Bytes{0x00, 0x81, 0}}),
       0,
       WalkRules{.keepZeroIdByte = true},
       {0xEC, 0},
       WalkEnd::ZeroSizeByte},
      {"long ID", Cat({Bytes{0x08, 1, 2, 3, 4, 0x80}, a}), 0, strict, {}, WalkEnd::LongId},
      {"long ID stepped",
       Cat({Bytes{0x08, 1, 2, 3, 4, 0x80}, a}),
       0,
       WalkRules{.stepLongIds = true},
       {0, 0xEC},
       WalkEnd::Done},
      {"overflow", Cat({a, b}), a.size() + 2, strict, {0xEC}, WalkEnd::OverflowsParent},
      {"overflow kept",
       Cat({a, b}),
       a.size() + 2,
       WalkRules{.keepOverflow = true},
       {0xEC, 0xE7},
       WalkEnd::OverflowsParent},
      {"unknown size", Cat({Bytes{0xEC, 0xFF}, Bytes(127), a}), 0, strict, {}, WalkEnd::UnknownSizeChild},
      {"unknown size stepped",
       Cat({Bytes{0xEC, 0xFF}, Bytes(127), a}),
       0,
       WalkRules{.stepUnknownSize = true},
       {0xEC, 0xEC},
       WalkEnd::Done},
  };
  for (const auto& c : cases) {
    const Walked w = Walk(c.bytes, c.end == 0 ? c.bytes.size() : c.end, c.rules);
    EXPECT_EQ(w.ids, c.ids) << c.what;
    EXPECT_EQ(w.reason, c.reason) << c.what;
  }
}

// A strict walk decodes nothing past its parent; a lenient one steps as the
// sizes say, so where it ends tells how far they reach.
TEST(Walk, PositionAndEnter) {
  const Bytes inner = Element(0xE7, Bytes(1, 9));
  const Bytes bytes = Cat({Bytes{0x1F, 0x43, 0xB6, 0x75, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, inner});
  MemorySource source(bytes.data(), bytes.size());
  ChildWalk walk(source, 0, bytes.size(), kEveryChild);
  EbmlElement e;
  ASSERT_TRUE(walk.Next(e));
  EXPECT_TRUE(e.unknownSize);
  EXPECT_EQ(e.DataPos(), 12u);
  walk.Enter();
  ASSERT_TRUE(walk.Next(e));
  EXPECT_EQ(e.id, 0xE7u);
  EXPECT_EQ(e.pos, 12u);
  EXPECT_FALSE(walk.Next(e));
  EXPECT_EQ(walk.Reason(), WalkEnd::Done);
  EXPECT_EQ(walk.Position(), bytes.size());

  // A zero size byte kept: its size carries the walk past any end.
  const Bytes zero{0xEC, 0x00};
  MemorySource z(zero.data(), zero.size());
  ChildWalk past(z, 0, zero.size(), kEveryChild);
  ASSERT_TRUE(past.Next(e));
  EXPECT_FALSE(past.Next(e));
  EXPECT_EQ(past.Reason(), WalkEnd::ZeroSizeByte);
  EXPECT_EQ(past.Position(), 1 + kBadVintValue);
}

// A source that fails its reads: the walk says so rather than "cut".
TEST(Walk, ReadFailure) {
  class Failing : public ByteSource {
   public:
    uint32_t Read(uint64_t, uint8_t*, uint32_t) override { return 0; }
    bool Failed() const override { return true; }
  } source;
  ChildWalk walk(source, 0, 100, WalkRules{});
  EbmlElement e;
  EXPECT_FALSE(walk.Next(e));
  EXPECT_EQ(walk.Reason(), WalkEnd::ReadFailed);
}

// A source cut to its first bytes: a read across the limit gives what lies
// before it, one at or past it nothing; a failure behind it is still seen.
TEST(Walk, ALimitedSourceEndsAtItsLimit) {
  const Bytes bytes = Cat({Element(0xEC, Bytes(2)), Element(0xE7, Bytes(1, 5))});
  MemorySource memory(bytes.data(), bytes.size());
  LimitedSource first(memory, 4);
  uint8_t out[8] = {};
  EXPECT_EQ(first.Read(2, out, 8), 2u);
  EXPECT_EQ(out[0], bytes[2]);
  EXPECT_EQ(first.Read(4, out, 1), 0u);
  EXPECT_FALSE(first.Failed());
  // The second element's header lies past the limit: the walk ends cut there.
  ChildWalk walk(first, 0, bytes.size(), WalkRules{});
  EbmlElement e;
  EXPECT_TRUE(walk.Next(e));
  EXPECT_FALSE(walk.Next(e));
  EXPECT_EQ(walk.Reason(), WalkEnd::Cut);

  class Failing : public ByteSource {
   public:
    uint32_t Read(uint64_t, uint8_t*, uint32_t) override { return 0; }
    bool Failed() const override { return true; }
    int Error() const override { return 5; }
  } failing;
  LimitedSource cut(failing, 100);
  EXPECT_TRUE(cut.Failed());
  EXPECT_EQ(cut.Error(), 5);
}

}  // namespace
