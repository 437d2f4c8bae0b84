#pragma once

#include <cstddef>
#include <string>

// UTF-8 and UTF-32 conversions. Malformed input never fails: it decodes to U+FFFD (the
// converters) or to the raw low bits (the in-place readers below).
namespace Str {

// Bytes of the character that begins at p, by its lead byte alone; a byte that cannot lead
// counts 1. Stops short of the string's NUL. Null gives 0.
[[nodiscard]] int UTF8Width(const char* p);

// The code point of the character at p, continuation bytes taken without checking their form.
[[nodiscard]] int UTF8CodePoint(const char* p);

// Surrogates and values above 0x10FFFF become U+FFFD.
[[nodiscard]] std::string UTF32To8(const char32_t* codePoints, size_t count);

// Each malformed sequence (bad lead, missing continuation, overlong, above 0x10FFFF) becomes
// one U+FFFD and decoding goes on. NUL bytes are decoded like any other.
[[nodiscard]] std::u32string UTF8To32(const char* bytes, size_t count);

namespace detail {
// UTF8Width that also never reaches `limit`.
[[nodiscard]] int UTF8WidthBounded(const char* p, const char* limit);
} // namespace detail

} // namespace Str
