// The one way the tool decodes an element's value: unsigned and signed
// integers, floats and strings, from the element's header and the payload
// bytes that were read. Any size-field width reads the same value (a field
// wider than the value needs is valid EBML). A reader gives the value, or no
// value and why not; never a sentinel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ebml/walk.h"

enum class ValueFault {
  None,
  NoSizeField,  // a zero byte where the size field's length marker belongs
  TooLong,      // more payload than the type allows (integers 8 bytes; strings the caller's limit)
  FloatWidth,   // a float of other than 0, 4 or 8 bytes
  Cut,          // the payload was not all read: the file ends inside it, or a read failed
};

// A value, or none and why not: what every reader of the core gives instead
// of a sentinel. `fault` says why when there is no value.
template <typename T, typename Why>
struct Expected {
  std::optional<T> value;
  Why fault{};
  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  T& operator*() { return *value; }
  const T* operator->() const { return &*value; }
  T* operator->() { return &*value; }
  T ValueOr(T fallback) const { return value.value_or(std::move(fallback)); }
};

template <typename T>
using Value = Expected<T, ValueFault>;

// `payload` holds the bytes read from the element's data start on (more than
// its size is fine: only the element's own bytes are looked at).
// Unsigned: 0 to 8 bytes, big-endian; an empty one is 0.
Value<uint64_t> UnsignedValue(const EbmlElement& e, std::span<const uint8_t> payload);
// Signed: 0 to 8 bytes, two's complement; an empty one is 0.
Value<int64_t> SignedValue(const EbmlElement& e, std::span<const uint8_t> payload);
// Float: 0 (0.0), 4 or 8 bytes, IEEE 754 big-endian.
Value<double> FloatValue(const EbmlElement& e, std::span<const uint8_t> payload);
// A float payload of 0, 4 or 8 bytes without its header, as a plan or a
// backup holds a Duration's: the same reading as FloatValue.
Value<double> FloatPayload(std::span<const uint8_t> payload);
// String (ASCII or UTF-8) of at most `maxLength` bytes; trailing zero bytes are padding and trimmed.
Value<std::string> StringValue(const EbmlElement& e, std::span<const uint8_t> payload, uint64_t maxLength);

// The same, reading the payload from a source.
Value<uint64_t> ReadUnsigned(ByteSource& source, const EbmlElement& e);
Value<int64_t> ReadSigned(ByteSource& source, const EbmlElement& e);
Value<double> ReadFloat(ByteSource& source, const EbmlElement& e);
Value<std::string> ReadString(ByteSource& source, const EbmlElement& e, uint64_t maxLength);
