#pragma once

#include <string>

#include "engine/core/string/StringRef.h"

// Text tests on length-counted strings. Case folding is ASCII only: bytes 0x80-0xFF are
// compared as themselves.
namespace Str {

[[nodiscard]] bool CharIEqual(char a, char b);
[[nodiscard]] bool IsIEqual(StringRef a, StringRef b);

// An empty prefix or suffix always matches; one longer than the text never does.
[[nodiscard]] bool IsPrefix(StringRef prefix, StringRef text);
[[nodiscard]] bool IsSuffix(StringRef suffix, StringRef text);
[[nodiscard]] bool IsIPrefix(StringRef prefix, StringRef text);
[[nodiscard]] bool IsISuffix(StringRef suffix, StringRef text);

[[nodiscard]] std::string ToLower(StringRef text);

// '0'-'9' then lower-case 'a'-'f'; value must be 0-15.
[[nodiscard]] char HexDigit(int value);
// Does not validate: callers test that c is a hexadecimal digit first.
[[nodiscard]] int FromHexDigit(char c);

// Strict decimal: an optional '+' or '-', then digits only, within the int range. Blanks,
// a hexadecimal prefix and trailing text are refused. After a false result `out` holds a
// partial value and must not be used.
[[nodiscard]] bool ParseInt(int& out, StringRef text);

} // namespace Str
