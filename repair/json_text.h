// Pieces of JSON text for --json output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A quoted JSON string. Quotes, backslashes and control characters are escaped;
// well-formed UTF-8 passes through; a byte that is not part of well-formed UTF-8
// (file names are bytes) becomes U+FFFD, so the output is always valid JSON.
std::string JsonString(std::string_view text);

// The shortest text that reads back as the same double; null for NaN and infinities.
std::string JsonNumber(double value);

// Upper-case hexadecimal, two digits a byte, in the order given.
std::string HexBytes(const uint8_t* bytes, size_t count);
