#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "ebml/ebml.h"
#include "ebml/value.h"
#include "ebml/walk.h"
#include "tests/support/mkv_builder.h"

namespace {

// Every lenient rule at once.
constexpr WalkRules kEveryChild{true, true, true, true, true};

Bytes Padded(Bytes b) {
  b.resize(b.size() + 24, 0);
  return b;
}

TEST(Ebml, VintLength) {
  const std::pair<uint8_t, uint32_t> cases[] = {{0x00, 0}, {0x01, 8}, {0x02, 7}, {0x04, 6}, {0x08, 5}, {0x10, 4},
                                                {0x20, 3}, {0x7F, 2}, {0x40, 2}, {0x80, 1}, {0xFF, 1}};
  for (auto [b, len] : cases) EXPECT_EQ(GetVintLength(&b), len) << int(b);
}

TEST(Ebml, VintValue) {
  const std::pair<Bytes, uint64_t> cases[] = {
      {{0x80}, 0},
      {{0xFF}, 127},
      {{0x40, 0x00}, 0},
      {{0x7F, 0xFF}, 16383},
      {{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, (uint64_t{1} << 56) - 1},
      {{0x01, 0, 0, 0, 0, 0, 0, 5}, 5},
      {{0x00}, 0x8000000000000000ULL},
      {{0x21, 0x02, 0x03}, 0x010203},
  };
  for (const auto& [bytes, value] : cases) EXPECT_EQ(ReadVintValue(Padded(bytes).data()), value);
}

TEST(Ebml, ElementId) {
  const std::pair<Bytes, uint32_t> cases[] = {
      {{0x1A, 0x45, 0xDF, 0xA3}, 0x1A45DFA3},
      {{0x2A, 0xD7, 0xB1}, 0x2AD7B1},
      {{0xE7}, 0xE7},
      {{0x44, 0x89}, 0x4489},
      {{0x08, 0x11, 0x22, 0x33, 0x44}, 0},
      {{0x00}, 0},
  };
  for (const auto& [bytes, id] : cases) EXPECT_EQ(ReadElementId(Padded(bytes).data()), id);
}

// One element behind a one-byte ID: its header and the payload bytes there are
// (`cut` fewer than the field says), read as the walk gives the element.
struct Read {
  EbmlElement e;
  Bytes bytes;
  std::span<const uint8_t> Payload() const { return {bytes.data() + e.DataPos(), bytes.size() - e.DataPos()}; }
};
Read ReadOne(const Bytes& field, size_t cut = 0) {
  Read r;
  r.bytes = Cat({Bytes{0xE7}, field});
  r.bytes.resize(r.bytes.size() - cut);
  MemorySource source(r.bytes.data(), r.bytes.size());
  ReadElement(source, 0, UINT64_MAX, r.e);
  return r;
}

struct UnsignedCase {
  const char* name;
  Bytes field;  // size field and payload
  std::optional<uint64_t> value;
  ValueFault fault = ValueFault::None;
  size_t cut = 0;
};

TEST(EbmlValue, Unsigned) {
  const UnsignedCase cases[] = {
      {"empty is 0", {0x80}, 0},
      {"one byte", {0x81, 0xFF}, 255},
      {"three bytes", {0x83, 0x0F, 0x42, 0x40}, 1000000},
      {"all bits of 32", {0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
      {"eight bytes", {0x88, 0x80, 0, 0, 0, 0, 0, 0, 1}, 0x8000000000000001u},
      // Stored wider than needed: the whole number counts.
      {"leading zero bytes", {0x88, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x42, 0x40}, 1000000},
      {"2-byte size field", {0x40, 0x03, 0x0F, 0x42, 0x40}, 1000000},
      {"8-byte size field", Cat({SizeField(3, 8), Bytes{0x0F, 0x42, 0x40}}), 1000000},
      {"8-byte size field, empty", SizeField(0, 8), 0},
      {"over 8 bytes", {0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1}, std::nullopt, ValueFault::TooLong},
      {"no length marker", {0x00, 0x01}, std::nullopt, ValueFault::NoSizeField},
      {"payload cut", {0x83, 0x0F, 0x42, 0x40}, std::nullopt, ValueFault::Cut, 1},
  };
  for (const UnsignedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = ReadOne(c.field, c.cut);
    const Value<uint64_t> v = UnsignedValue(r.e, r.Payload());
    EXPECT_EQ(v.value, c.value);
    EXPECT_EQ(v.fault, c.fault);
    // From a source: the same.
    MemorySource source(r.bytes.data(), r.bytes.size());
    EXPECT_EQ(ReadUnsigned(source, r.e).value, c.value);
  }
}

TEST(EbmlValue, Signed) {
  const std::pair<Bytes, int64_t> cases[] = {
      {{0x80}, 0},
      {{0x81, 0x7F}, 127},
      {{0x81, 0xFF}, -1},
      {{0x82, 0xFF, 0x38}, -200},
      {{0x40, 0x02, 0xFF, 0x38}, -200},  // a 2-byte size field
      {{0x88, 0x80, 0, 0, 0, 0, 0, 0, 0}, INT64_MIN},
      {{0x84, 0x00, 0x00, 0x01, 0x00}, 256},
  };
  for (const auto& [field, value] : cases) {
    const Read r = ReadOne(field);
    EXPECT_EQ(SignedValue(r.e, r.Payload()).value, value);
  }
  EXPECT_EQ(SignedValue(ReadOne({0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0}).e, {}).fault, ValueFault::TooLong);
}

TEST(EbmlValue, Float) {
  const std::pair<Bytes, std::optional<double>> cases[] = {
      {{0x80}, 0.0},
      {{0x84, 0x45, 0x9C, 0x40, 0x00}, 5000.0},
      {{0x88, 0x40, 0xB3, 0x88, 0, 0, 0, 0, 0}, 5000.0},
      {{0x40, 0x08, 0x40, 0xB3, 0x88, 0, 0, 0, 0, 0}, 5000.0},  // a 2-byte size field
      {{0x82, 0x45, 0x9C}, std::nullopt},
      {{0x8A, 0x40, 0xB3, 0x88, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
  };
  for (const auto& [field, value] : cases) {
    const Read r = ReadOne(field);
    EXPECT_EQ(FloatValue(r.e, r.Payload()).value, value);
  }
  EXPECT_EQ(FloatValue(ReadOne({0x82, 0x45, 0x9C}).e, std::span<const uint8_t>()).fault, ValueFault::Cut);
  const Read odd = ReadOne({0x82, 0x45, 0x9C});
  EXPECT_EQ(FloatValue(odd.e, odd.Payload()).fault, ValueFault::FloatWidth);
}

TEST(EbmlValue, String) {
  const std::pair<Bytes, std::optional<std::string>> cases[] = {
      {{0x84, 'w', 'e', 'b', 'm'}, "webm"},
      {{0x86, 'w', 'e', 'b', 'm', 0, 0}, "webm"},  // zero bytes pad it
      {{0x40, 0x04, 'w', 'e', 'b', 'm'}, "webm"},
      {{0x80}, ""},
      {{0x83, 0, 0, 0}, ""},
      {{0x89, 'm', 'a', 't', 'r', 'o', 's', 'k', 'a', '!'}, std::nullopt},  // over the limit of 8
  };
  for (const auto& [field, value] : cases) {
    const Read r = ReadOne(field);
    EXPECT_EQ(StringValue(r.e, r.Payload(), 8).value, value);
    MemorySource source(r.bytes.data(), r.bytes.size());
    EXPECT_EQ(ReadString(source, r.e, 8).value, value);
  }
  const Read cut = ReadOne({0x84, 'w', 'e', 'b', 'm'}, 2);
  EXPECT_EQ(StringValue(cut.e, cut.Payload(), 8).fault, ValueFault::Cut);
}

TEST(Ebml, FixedWidthReaders) {
  const Bytes f4{0x45, 0x9C, 0x40, 0x00};
  EXPECT_EQ(ReadBEFloat32(f4.data()), 5000.0f);
  const Bytes f8{0x40, 0xB3, 0x88, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadBEFloat64(f8.data()), 5000.0);
  const Bytes g8{0x40, 0x93, 0x4A, 0x44, 0x9B, 0xA5, 0xE3, 0x54};
  EXPECT_EQ(ReadBEFloat64(g8.data()), 1234.567);
}

TEST(Ebml, UnknownSize) {
  EXPECT_TRUE(IsUnknownSize(127, 1));
  EXPECT_TRUE(IsUnknownSize((uint64_t{1} << 56) - 1, 8));
  EXPECT_FALSE(IsUnknownSize(126, 1));
  EXPECT_FALSE(IsUnknownSize(127, 2));
}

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

TEST(Ebml, ByteOrderAndSizeFields) {
  uint8_t b[8] = {};
  StoreBE(b, 0x0102030405060708ULL, 8);
  EXPECT_EQ(LoadBE(b, 8), 0x0102030405060708ULL);
  EXPECT_EQ(b[0], 0x01);
  StoreLE32(b, 0xA1B2C3D4u);
  EXPECT_EQ(b[0], 0xD4);
  EXPECT_EQ(LoadLE32(b), 0xA1B2C3D4u);

  const std::pair<uint64_t, uint32_t> widths[] = {
      {0, 1}, {126, 1}, {127, 2}, {16382, 2}, {16383, 3}, {(uint64_t{1} << 56) - 2, 8}, {(uint64_t{1} << 56) - 1, 0}};
  for (auto [size, width] : widths) EXPECT_EQ(SizeFieldWidth(size), width) << size;
  StoreSizeField(b, 112, 1);
  EXPECT_EQ(b[0], 0xF0);
  StoreSizeField(b, 0x69, 8);
  EXPECT_EQ(LoadBE(b, 8), 0x0100000000000069ULL);
  EXPECT_EQ(ReadVintValue(b), 0x69u);
}

// ---- the child walk ----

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

}  // namespace
