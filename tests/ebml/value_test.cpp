// The typed value readers, on elements read as the walk gives them.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "ebml/value.h"
#include "ebml/walk.h"
#include "tests/support/mkv_builder.h"

namespace {

// One element behind a one-byte ID: its header and the payload bytes there are
// (`cut` fewer than the field says), read as the walk gives the element.
struct Read {
  EbmlElement e;
  Bytes bytes;
  // Runs to the end of the bytes that exist, so after a cut it is shorter than the size in the
  // header, and the readers have to notice that. The span points into this object, which must
  // outlive it.
  std::span<const uint8_t> Payload() const { return {bytes.data() + e.DataPos(), bytes.size() - e.DataPos()}; }
};

Read ReadOne(const Bytes& field, size_t cut = 0) {
  Read r;
  r.bytes = Cat({Bytes{0xE7}, field});
  r.bytes.resize(r.bytes.size() - cut);
  MemorySource source(r.bytes.data(), r.bytes.size());
  // The limit is set as high as possible so that an element running past its bytes is still
  // described. The result is not checked, because some rows want a header that is not whole.
  ReadElement(source, 0, UINT64_MAX, r.e);
  return r;
}

// Value and fault belong together: a row that expects a fault expects no value.
struct UnsignedCase {
  const char* name;
  Bytes field;  // size field and payload
  std::optional<uint64_t> value;
  ValueFault fault = ValueFault::None;
  size_t cut = 0;
};

TEST(EbmlValue, Unsigned) {
  // The limit applies to the declared width, not to the number: nine bytes that hold just 1 are
  // too long, while eight bytes with leading zeros give 1000000.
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
  // The sign comes from the top bit of the first stored byte, whatever the width: FF 38 is -200,
  // while 00 00 01 00 stays 256.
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
  // No payload is passed at all, yet the fault is the width, so the width is checked before the
  // bytes are counted.
  EXPECT_EQ(SignedValue(ReadOne({0x89, 0, 0, 0, 0, 0, 0, 0, 0, 0}).e, {}).fault, ValueFault::TooLong);
}

TEST(EbmlValue, Float) {
  // Only widths 0, 4 and 8 give a number; an empty element counts as 0.0.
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
  // For an odd float width the order is the other way round: missing bytes are reported first, and
  // the width only when the payload is complete, as the next check shows.
  EXPECT_EQ(FloatValue(ReadOne({0x82, 0x45, 0x9C}).e, std::span<const uint8_t>()).fault, ValueFault::Cut);
  const Read odd = ReadOne({0x82, 0x45, 0x9C});
  EXPECT_EQ(FloatValue(odd.e, odd.Payload()).fault, ValueFault::FloatWidth);
}

TEST(EbmlValue, String) {
  // Trailing zero bytes are dropped, so a text of zeros alone is empty but still a value. Nine
  // bytes against a limit of 8 give no value rather than a shortened text.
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
    // Reading through a source has to agree with reading from the bytes in hand.
    EXPECT_EQ(ReadString(source, r.e, 8).value, value);
  }
  // Two of the four declared bytes are missing; the half text must not come back as a value.
  const Read cut = ReadOne({0x84, 'w', 'e', 'b', 'm'}, 2);
  EXPECT_EQ(StringValue(cut.e, cut.Payload(), 8).fault, ValueFault::Cut);
}

}  // namespace
