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
      {"Info with an 8-byte size", {0x15, 0x49, 0xA9, 0x66, 0x01, 0, 0, 0, 0, 0, 0, 0x69}, HeaderFit::Whole,
       0x1549A966, 4, 8, 0x69, false},
      {"8-byte unknown size", {0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       HeaderFit::Whole, 0x18538067, 4, 8, (uint64_t{1} << 56) - 1, true},
      {"ID cut", {0x1F, 0x43}, HeaderFit::Cut, 0, 4, 0, bad, false},
      {"size byte missing", {0x1F, 0x43, 0xB6, 0x75}, HeaderFit::Cut, 0, 4, 0, bad, false},
      {"size field cut", {0x1F, 0x43, 0xB6, 0x75, 0x01, 0xFF}, HeaderFit::Cut, 0x1F43B675, 4, 8, bad, false},
      {"zero first byte", {0x00, 0x81}, HeaderFit::Whole, 0, 0, 0, bad, false},
      {"zero size byte", {0x15, 0x49, 0xA9, 0x66, 0x00}, HeaderFit::Whole, 0x1549A966, 4, 0, bad, false},
      {"five-byte ID", {0x08, 1, 2, 3, 4, 0x81}, HeaderFit::Whole, 0, 5, 1, 1, false},
  };
  for (const auto& c : cases) {
    Header h;
    // Bytes behind the range must not be looked at: pad with what would change the answer.
    Bytes padded = c.bytes;
    padded.resize(padded.size() + 16, 0x81);
    EXPECT_EQ(ReadHeader(padded.data(), c.bytes.size(), h), c.fit) << c.what;
    if (c.fit == HeaderFit::Cut) continue;
    EXPECT_EQ(h.id, c.id) << c.what;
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

  const std::pair<uint64_t, uint32_t> widths[] = {{0, 1}, {126, 1}, {127, 2}, {16382, 2}, {16383, 3},
                                                  {(uint64_t{1} << 56) - 2, 8}, {(uint64_t{1} << 56) - 1, 0}};
  for (auto [size, width] : widths) EXPECT_EQ(SizeFieldWidth(size), width) << size;
  StoreSizeField(b, 112, 1);
  EXPECT_EQ(b[0], 0xF0);
  StoreSizeField(b, 0x69, 8);
  EXPECT_EQ(LoadBE(b, 8), 0x0100000000000069ULL);
  EXPECT_EQ(ReadVintValue(b), 0x69u);
}

}  // namespace
