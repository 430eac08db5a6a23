// A strict JSON reader for checking the CLI's output: anything RFC 8259 does not
// allow (trailing text, raw control characters, bad escapes, ill-formed UTF-8,
// loose numbers, duplicate keys) is rejected.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Turns a JSON text into a tree of JsonValue nodes, or into nothing when a part of it breaks the
// grammar. Parse sets up a reader over the text, and Value picks a method by the next character;
// Array and Object call Value again for what they hold. The methods share one cursor, pos_, which
// only moves forward, so a failure goes straight up as false and nothing is tried a second way. A
// node's kind says which of its other fields carry meaning.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's value, or a number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The pointer leads into this value's own members, so it must not outlive them. A missing key
  // gives nullptr, while a key whose value is null gives a node for which IsNull is true.
  const JsonValue* Get(const std::string& key) const {
    for (const auto& m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
  bool IsNull() const { return kind == Kind::Null; }
};

class JsonReader {
 public:
  static std::optional<JsonValue> Parse(std::string_view text) {
    JsonReader r(text);
    JsonValue v;
    r.Space();
    if (!r.Value(v, 0)) return std::nullopt;
    r.Space();
    // Only whitespace may follow the value: "1 2" leaves pos_ at 2 of 3 and is refused.
    if (r.pos_ != text.size()) return std::nullopt;
    return v;
  }

 private:
  explicit JsonReader(std::string_view text) : s_(text) {}

  bool More() const { return pos_ < s_.size(); }
  // At the end this gives '\0', so callers can compare without a bounds check. A real NUL byte
  // looks the same, but no caller accepts it.
  char Peek() const { return More() ? s_[pos_] : '\0'; }
  void Space() {
    while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++pos_;
  }
  // The cursor moves only on a match. substr shortens itself at the end of the text, so a word cut
  // short compares unequal.
  bool Word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  bool Value(JsonValue& v, int depth) {
    // Limits the recursion through Array and Object. The outermost value has depth 0, so one
    // inside 64 containers is still read and one inside 65 is refused.
    if (depth > 64) return false;
    switch (Peek()) {
      case 'n':
        v.kind = JsonValue::Kind::Null;
        return Word("null");
      case 't':
        v.kind = JsonValue::Kind::Bool;
        v.boolean = true;
        return Word("true");
      case 'f':
        v.kind = JsonValue::Kind::Bool;
        v.boolean = false;
        return Word("false");
      case '"':
        v.kind = JsonValue::Kind::String;
        return String(v.text);
      case '[':
        return Array(v, depth);
      case '{':
        return Object(v, depth);
      default:
        // The end of the text and stray characters land here too; Number refuses them because it
        // finds no digit.
        return Number(v);
    }
  }

  bool Array(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Array;
    ++pos_;
    Space();
    // The empty array is settled before the loop. Inside the loop a value must follow each comma,
    // so in "[null,]" Value meets the ']' and fails.
    if (Peek() == ']') return ++pos_, true;
    for (;;) {
      JsonValue item;
      Space();
      if (!Value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      Space();
      if (Peek() == ']') return ++pos_, true;
      if (Peek() != ',') return false;
      ++pos_;
    }
  }

  bool Object(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Object;
    ++pos_;
    Space();
    if (Peek() == '}') return ++pos_, true;
    for (;;) {
      std::string key;
      Space();
      if (Peek() != '"' || !String(key) || v.Get(key) != nullptr) return false;
      Space();
      if (Peek() != ':') return false;
      ++pos_;
      Space();
      JsonValue member;
      if (!Value(member, depth + 1)) return false;
      v.members.emplace_back(std::move(key), std::move(member));
      Space();
      if (Peek() == '}') return ++pos_, true;
      if (Peek() != ',') return false;
      ++pos_;
    }
  }

  static bool Digit(char c) { return c >= '0' && c <= '9'; }

  bool Number(JsonValue& v) {
    const size_t start = pos_;
    if (Peek() == '-') ++pos_;
    // A leading zero ends the integer part. In "[01]" the number is just 0, and Array then refuses
    // the 1 because it is no comma or bracket.
    if (Peek() == '0') {
      ++pos_;
    } else if (Digit(Peek())) {
      while (Digit(Peek())) ++pos_;
    } else {
      return false;
    }
    if (Peek() == '.') {
      ++pos_;
      if (!Digit(Peek())) return false;
      while (Digit(Peek())) ++pos_;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      if (!Digit(Peek())) return false;
      while (Digit(Peek())) ++pos_;
    }
    v.kind = JsonValue::Kind::Number;
    v.text = std::string(s_.substr(start, pos_ - start));
    // The grammar is already checked, so what can still fail here is the range: 1e999 is well
    // formed but fits no double, and is refused.
    const auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), v.number);
    return r.ec == std::errc() && r.ptr == v.text.data() + v.text.size();
  }

  // Reads exactly four hex digits of either case: "00e9" gives 0xE9. After a bad digit the cursor
  // stays where it stopped, which is harmless as the whole parse then fails.
  bool Hex4(uint32_t& out) {
    if (pos_ + 4 > s_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      uint32_t d;
      if (Digit(c))
        d = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<uint32_t>(c - 'A' + 10);
      else
        return false;
      out = out * 16 + d;
    }
    return true;
  }

  // Does no range check: callers must pass a scalar value up to 0x10FFFF. For example 0xE9 takes
  // two bytes, 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
  static void PutUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Decodes one UTF-8 character and re-encodes it: only the shortest form of a
  // scalar value (no surrogates, nothing above U+10FFFF) comes out the same.
  bool Utf8Char(std::string& out) {
    const auto lead = static_cast<unsigned char>(s_[pos_]);
    int extra;
    uint32_t cp;
    if (lead >= 0xF0 && lead < 0xF8)
      extra = 3, cp = lead & 0x07u;
    else if (lead >= 0xE0)
      extra = 2, cp = lead & 0x0Fu;
    else if (lead >= 0xC0)
      extra = 1, cp = lead & 0x1Fu;
    else
      return false;
    // A lead of 0xF8 or more has fallen into the branch for two extra bytes, so it is turned away
    // here. pos_ + extra is the index of the last byte needed and must lie inside the text.
    if (lead >= 0xF8 || pos_ + static_cast<size_t>(extra) >= s_.size()) return false;
    const std::string_view raw = s_.substr(pos_, static_cast<size_t>(extra) + 1);
    for (int i = 1; i <= extra; ++i) {
      const auto c = static_cast<unsigned char>(raw[static_cast<size_t>(i)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    std::string again;
    PutUtf8(again, cp);
    // C0 AF decodes to 0x2F, which is written again as the single byte "/", so the two differ.
    if (again != raw) return false;  // overlong
    out += again;
    pos_ += raw.size();
    return true;
  }

  // Must be called with the cursor on the opening quote. It appends to out without clearing it,
  // and on failure leaves there what was decoded so far.
  bool String(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (!More()) return false;
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') return ++pos_, true;
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!Utf8Char(out)) return false;
        continue;
      }
      ++pos_;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (!More()) return false;
      const char e = s_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(cp)) return false;
          // A low surrogate can't come first; it is valid only as the second half of a pair, read
          // below.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          PutUtf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  // A view, not a copy: the text must stay alive while the reader works. The finished values own
  // their strings.
  std::string_view s_;
  size_t pos_ = 0;
};
