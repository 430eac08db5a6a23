// The EBML numbers: variable-length integers, IDs, size fields and the fixed
// widths around them.
#include <gtest/gtest.h>

#include <utility>

#include "ebml/ebml.h"
#include "tests/support/mkv_builder.h"

namespace {

Bytes Padded(Bytes b) {
  // The added zeros keep a reader that loads more bytes than a short field has inside the vector.
  b.resize(b.size() + 24, 0);
  return b;
}

TEST(Ebml, VintLength) {
  // The length is the place of the highest set bit, counted from the left: 20 has two zero bits
  // before it and gives 3. A zero byte has no marker and gives 0.
  const std::pair<uint8_t, uint32_t> cases[] = {{0x00, 0}, {0x01, 8}, {0x02, 7}, {0x04, 6}, {0x08, 5}, {0x10, 4},
                                                {0x20, 3}, {0x7F, 2}, {0x40, 2}, {0x80, 1}, {0xFF, 1}};
  for (auto [b, len] : cases) EXPECT_EQ(GetVintLength(&b), len) << int(b);
}

TEST(Ebml, VintValue) {
  // The marker bit is not part of the value, so 7F FF gives 3FFF, or 16383. A field without a
  // marker gives a number above the 56-bit maximum, which no valid field can produce.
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
  // Unlike a size, an ID keeps its marker bit. More than four bytes, or no marker, gives 0.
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

TEST(Ebml, FixedWidthReaders) {
  const Bytes f4{0x45, 0x9C, 0x40, 0x00};
  EXPECT_EQ(ReadBEFloat32(f4.data()), 5000.0f);
  const Bytes f8{0x40, 0xB3, 0x88, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadBEFloat64(f8.data()), 5000.0);
  const Bytes g8{0x40, 0x93, 0x4A, 0x44, 0x9B, 0xA5, 0xE3, 0x54};
  EXPECT_EQ(ReadBEFloat64(g8.data()), 1234.567);
}

TEST(Ebml, UnknownSize) {
  // Only all ones at the field's own width mean unknown: 127 does in one byte, but in two bytes it
  // is an ordinary size.
  EXPECT_TRUE(IsUnknownSize(127, 1));
  EXPECT_TRUE(IsUnknownSize((uint64_t{1} << 56) - 1, 8));
  EXPECT_FALSE(IsUnknownSize(126, 1));
  EXPECT_FALSE(IsUnknownSize(127, 2));
}

TEST(Ebml, ByteOrderAndSizeFields) {
  uint8_t b[8] = {};
  StoreBE(b, 0x0102030405060708ULL, 8);
  EXPECT_EQ(LoadBE(b, 8), 0x0102030405060708ULL);
  EXPECT_EQ(b[0], 0x01);
  StoreLE32(b, 0xA1B2C3D4u);
  EXPECT_EQ(b[0], 0xD4);
  EXPECT_EQ(LoadLE32(b), 0xA1B2C3D4u);

  // The all-ones pattern is reserved, so 126 is the largest size for one byte and 127 already
  // needs two. 0 means that no width up to eight holds the size.
  const std::pair<uint64_t, uint32_t> widths[] = {
      {0, 1}, {126, 1}, {127, 2}, {16382, 2}, {16383, 3}, {(uint64_t{1} << 56) - 2, 8}, {(uint64_t{1} << 56) - 1, 0}};
  for (auto [size, width] : widths) EXPECT_EQ(SizeFieldWidth(size), width) << size;
  // 112 is 70, and the one-byte marker 80 makes it F0.
  StoreSizeField(b, 112, 1);
  EXPECT_EQ(b[0], 0xF0);
  StoreSizeField(b, 0x69, 8);
  EXPECT_EQ(LoadBE(b, 8), 0x0100000000000069ULL);
  EXPECT_EQ(ReadVintValue(b), 0x69u);
}

}  // namespace
