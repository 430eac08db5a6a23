#include "ebml/value.h"

#include <cstring>
#include <vector>

namespace {

// Integers and floats hold at most 8 bytes.
constexpr uint64_t kMaxNumberLength = 8;

// Why the element's payload of at most `maxLength` bytes cannot be decoded from `payload`.
ValueFault PayloadFault(const EbmlElement& e, std::span<const uint8_t> payload, uint64_t maxLength) {
  if (e.sizeLength == 0) return ValueFault::NoSizeField;
  if (e.size > maxLength) return ValueFault::TooLong;
  if (payload.size() < e.size) return ValueFault::Cut;
  return ValueFault::None;
}

template <typename T>
Value<T> Fault(ValueFault fault) {
  return Value<T>{std::nullopt, fault};
}

template <typename T, typename Decode>
Value<T> ReadFrom(ByteSource& source, const EbmlElement& e, uint64_t maxLength, Decode decode) {
  // A header fault or an over-long payload needs no read to be told.
  if (e.sizeLength == 0 || e.size > maxLength) return decode(e, std::span<const uint8_t>());
  std::vector<uint8_t> bytes(static_cast<size_t>(e.size));
  const uint32_t got = e.size == 0 ? 0 : source.Read(e.DataPos(), bytes.data(), static_cast<uint32_t>(e.size));
  return decode(e, std::span<const uint8_t>(bytes.data(), got));
}

}  // namespace

Value<uint64_t> UnsignedValue(const EbmlElement& e, std::span<const uint8_t> payload) {
  if (const ValueFault f = PayloadFault(e, payload, kMaxNumberLength); f != ValueFault::None) return Fault<uint64_t>(f);
  return {LoadBE(payload.data(), static_cast<uint32_t>(e.size))};
}

Value<int64_t> SignedValue(const EbmlElement& e, std::span<const uint8_t> payload) {
  if (const ValueFault f = PayloadFault(e, payload, kMaxNumberLength); f != ValueFault::None) return Fault<int64_t>(f);
  if (e.size == 0) return {int64_t{0}};
  const auto width = static_cast<uint32_t>(e.size);
  uint64_t bits = LoadBE(payload.data(), width);
  // Sign-extends from the payload's top bit.
  if (width < kMaxNumberLength && (payload[0] & 0x80) != 0) bits |= ~uint64_t{0} << (8 * width);
  return {static_cast<int64_t>(bits)};
}

Value<double> FloatValue(const EbmlElement& e, std::span<const uint8_t> payload) {
  if (const ValueFault f = PayloadFault(e, payload, kMaxNumberLength); f != ValueFault::None) return Fault<double>(f);
  return FloatPayload(payload.first(static_cast<size_t>(e.size)));
}

Value<double> FloatPayload(std::span<const uint8_t> payload) {
  if (payload.empty()) return {0.0};
  if (payload.size() == 4) return {static_cast<double>(ReadBEFloat32(payload.data()))};
  if (payload.size() == 8) return {ReadBEFloat64(payload.data())};
  return Fault<double>(ValueFault::FloatWidth);
}

Value<std::string> StringValue(const EbmlElement& e, std::span<const uint8_t> payload, uint64_t maxLength) {
  if (const ValueFault f = PayloadFault(e, payload, maxLength); f != ValueFault::None) return Fault<std::string>(f);
  size_t length = static_cast<size_t>(e.size);
  while (length > 0 && payload[length - 1] == 0) --length;
  return {std::string(reinterpret_cast<const char*>(payload.data()), length)};
}

Value<uint64_t> ReadUnsigned(ByteSource& source, const EbmlElement& e) {
  return ReadFrom<uint64_t>(source, e, kMaxNumberLength, UnsignedValue);
}

Value<int64_t> ReadSigned(ByteSource& source, const EbmlElement& e) {
  return ReadFrom<int64_t>(source, e, kMaxNumberLength, SignedValue);
}

Value<double> ReadFloat(ByteSource& source, const EbmlElement& e) {
  return ReadFrom<double>(source, e, kMaxNumberLength, FloatValue);
}

Value<std::string> ReadString(ByteSource& source, const EbmlElement& e, uint64_t maxLength) {
  return ReadFrom<std::string>(source, e, maxLength, [maxLength](const EbmlElement& el, std::span<const uint8_t> p) {
    return StringValue(el, p, maxLength);
  });
}
