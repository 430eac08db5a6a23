// The JSON pieces of --json, read back with a strict reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "repair/json_text.h"
#include "tests/cli/json_reader.h"

namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndPassesUtf8Through) {
  // Each pair is the raw input, then the whole expected text with its outer quotes. The NUL case
  // passes its length, 3, because a plain literal would end at the zero byte. In the last pair the
  // two bytes of a cut sequence give two replacement characters, and the x behind them is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"plain.mkv", "\"plain.mkv\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
      {"録画 é 🎥", "\"録画 é 🎥\""},
      // Bytes that are no well-formed UTF-8 each become U+FFFD.
      {"\xff", "\"\xEF\xBF\xBD\""},
      {"a\xC3", "\"a\xEF\xBF\xBD\""},                                                // cut short
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                  // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // a surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
      {"\xE6\x97x", "\"\xEF\xBF\xBD\xEF\xBF\xBDx\""},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(JsonString(in), want) << testing::PrintToString(in);
    // The comparison fixes the exact bytes; the parse shows in addition that a strict reader
    // accepts them.
    EXPECT_TRUE(JsonReader::Parse(JsonString(in))) << testing::PrintToString(in);
  }
}

TEST(JsonString, EveryAsciiCharacterReadsBack) {
  // The x and y on either side show that no character swallows its neighbour or ends the string
  // early.
  for (int c = 0; c < 0x80; ++c) {
    const std::string text = std::string("x") + static_cast<char>(c) + "y";
    const auto v = JsonReader::Parse(JsonString(text));
    ASSERT_TRUE(v) << c;
    EXPECT_EQ(v->text, text) << c;
  }
}

TEST(JsonNumber, ShortestRoundTripAndNullForNonFinite) {
  EXPECT_EQ(JsonNumber(2.402), "2.402");
  EXPECT_EQ(JsonNumber(0), "0");
  EXPECT_EQ(JsonNumber(3600), "3600");
  EXPECT_EQ(JsonNumber(std::nan("")), "null");
  EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
  // 0.1 + 0.2 needs 17 digits, 0.30000000000000004; the others include the largest double and the
  // smallest denormal, where a shortened form is easily read back as another number.
  for (double d : {0.1 + 0.2, 1000.9999999999999, -1e-300, 1.7976931348623157e308, 5e-324, -0.0}) {
    const auto v = JsonReader::Parse(JsonNumber(d));
    ASSERT_TRUE(v) << JsonNumber(d);
    EXPECT_EQ(v->number, d);
    // -0.0 compares equal to 0.0, so a lost minus sign shows only here.
    EXPECT_EQ(std::signbit(v->number), std::signbit(d));
  }
}

TEST(HexBytes, UpperCaseInFileOrder) {
  const uint8_t bytes[] = {0x40, 0xAA, 0x0F, 0x00};
  EXPECT_EQ(HexBytes(bytes, 4), "40AA0F00");
  EXPECT_EQ(HexBytes(bytes, 0), "");
}

// The reader is the tests' judge of the output: it must refuse what is not JSON.
TEST(JsonReaderItself, RefusesWhatIsNotJson) {
  for (const char* bad :
       {"{\"a\":1,}", "[01]", "[1.]", "[.5]", "[+1]", "NaN", "{\"a\":1}x", "1 2", "'a'", "\"\x01\"", "\"\\x\"",
        "\"\\ud800\"", "\"\xC0\xAF\"", "\"\xFF\"", "{\"a\":1,\"a\":2}", "{a:1}", "[null,]", "\"abc"}) {
    EXPECT_FALSE(JsonReader::Parse(bad)) << bad;
  }
  // Space around the value is allowed. The escaped surrogate pair must join into one character:
  // 0x10000 + (0x3C << 10) + 0x3A5 = 0x1F3A5.
  const auto v = JsonReader::Parse(" {\"a\":[true,false,null,-1.5e3,\"\\ud83c\\udfa5\"],\"b\":{}} ");
  ASSERT_TRUE(v);
  const JsonValue& a = *v->Get("a");
  ASSERT_EQ(a.items.size(), 5u);
  EXPECT_EQ(a.items[3].number, -1500);
  EXPECT_EQ(a.items[4].text, "🎥");
}

}  // namespace
