#include <gtest/gtest.h>

#include "ebml/ebml.h"
#include "tests/support/mkv_builder.h"

namespace {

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
      {{0x1A, 0x45, 0xDF, 0xA3}, 0x1A45DFA3}, {{0x2A, 0xD7, 0xB1}, 0x2AD7B1}, {{0xE7}, 0xE7},
      {{0x44, 0x89}, 0x4489}, {{0x08, 0x11, 0x22, 0x33, 0x44}, 0}, {{0x00}, 0},
  };
  for (const auto& [bytes, id] : cases) EXPECT_EQ(ReadElementId(Padded(bytes).data()), id);
}

TEST(Ebml, ElementHeader) {
  ElementHeader h{};
  Bytes v = Padded({0xEC, 0x82, 0x00, 0x00});
  EXPECT_EQ(ReadElementHeader(h, v.data()), 4u);
  EXPECT_EQ(h.id, 0xECu);
  EXPECT_EQ(h.idLength, 1);
  EXPECT_EQ(h.sizeLength, 1);
  EXPECT_EQ(h.size, 2u);
  EXPECT_EQ(h.payloadIdLength, 0);

  h = ElementHeader{};
  Bytes c = Padded({0x1F, 0x43, 0xB6, 0x75, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE7, 0x81, 0x00, 0x00});
  EXPECT_EQ(ReadElementHeader(h, c.data()), (uint64_t{1} << 56) + 11);
  EXPECT_EQ(h.id, 0x1F43B675u);
  EXPECT_EQ(h.idLength, 4);
  EXPECT_EQ(h.sizeLength, 8);
  EXPECT_EQ(h.size, (uint64_t{1} << 56) - 1);
  EXPECT_EQ(h.payloadId, 0xE7u);
  EXPECT_EQ(h.payloadIdLength, 1);

  h = ElementHeader{};
  Bytes z = Padded({0x00});
  EXPECT_EQ(ReadElementHeader(h, z.data()), 0x8000000000000000ULL);
  EXPECT_EQ(h.id, 0u);
  EXPECT_EQ(h.idLength, 0);
  EXPECT_EQ(h.sizeLength, 0);
}

TEST(Ebml, UIntValue) {
  const std::pair<Bytes, int32_t> cases[] = {
      {{0x80}, 0},
      {{0x81, 0xFF}, 255},
      {{0x83, 0x0F, 0x42, 0x40}, 1000000},
      {{0x84, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
      {{0x84, 0x80, 0x00, 0x00, 0x00}, INT32_MIN},
      // Stored wider than needed: the whole number counts.
      {{0x88, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x42, 0x40}, 1000000},
      {{0x85, 0x00, 0x00, 0x0F, 0x42, 0x40}, 1000000},
      {{0x88, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
      // Does not fit 32 bits.
      {{0x88, 0x00, 0x0F, 0x42, 0x40, 0x00, 0x00, 0x00, 0x00}, -1},
      {{0x85, 0x01, 0x00, 0x00, 0x00, 0x00}, -1},
      // Longer than 8 bytes, or a size field of two bytes.
      {{0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1}, -1},
      {{0x40, 0x03}, -1},
  };
  for (const auto& [bytes, value] : cases) EXPECT_EQ(ReadUIntValue(Padded(bytes).data()), value);
}

TEST(Ebml, FixedWidthReaders) {
  const Bytes b{0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(ReadBE16(b.data()), 0x1234u);
  EXPECT_EQ(ReadBE24(b.data()), 0x123456u);
  EXPECT_EQ(ReadBE32(b.data()), 0x12345678u);
  const Bytes f4{0x45, 0x9C, 0x40, 0x00};
  EXPECT_EQ(ReadBEFloat32(f4.data()), 5000.0f);
  const Bytes f8{0x40, 0xB3, 0x88, 0, 0, 0, 0, 0};
  EXPECT_EQ(ReadBEFloat64(f8.data()), 5000.0);
  const Bytes g8{0x40, 0x93, 0x4A, 0x44, 0x9B, 0xA5, 0xE3, 0x54};
  EXPECT_EQ(ReadBEFloat64(g8.data()), 1234.567);
  uint64_t v = 0x0102030405060708ULL;
  SwapBytes64(v);
  EXPECT_EQ(v, 0x0807060504030201ULL);
}

TEST(Ebml, UnknownSize) {
  EXPECT_TRUE(IsUnknownSize(127, 1));
  EXPECT_TRUE(IsUnknownSize((uint64_t{1} << 56) - 1, 8));
  EXPECT_FALSE(IsUnknownSize(126, 1));
  EXPECT_FALSE(IsUnknownSize(127, 2));
}

}  // namespace
