#pragma once

#include <string>

#include "engine/core/string/NameKey.h"
#include "engine/core/string/StringRef.h"

// Text tests on length-counted strings. Case folding is ASCII only: bytes 0x80-0xFF are
// compared as themselves.
namespace Str {

[[nodiscard]] bool CharIEqual(char a, char b);
// IsIEqual and the name key are in NameKey.h.

// An empty prefix or suffix always matches; one longer than the text never does.
[[nodiscard]] bool IsPrefix(StringRef prefix, StringRef text);
[[nodiscard]] bool IsSuffix(StringRef suffix, StringRef text);
[[nodiscard]] bool IsIPrefix(StringRef prefix, StringRef text);
[[nodiscard]] bool IsISuffix(StringRef suffix, StringRef text);
// Whether the needle occurs anywhere in the text, case ignored; the empty needle always does.
[[nodiscard]] bool IsISubstring(StringRef needle, StringRef text);

[[nodiscard]] std::string ToLower(StringRef text);

// '0'-'9' then lower-case 'a'-'f'; value must be 0-15.
[[nodiscard]] char HexDigit(int value);
// Does not validate: callers test that c is a hexadecimal digit first.
[[nodiscard]] int FromHexDigit(char c);

// Strict decimal: an optional '+' or '-', then digits only, within the int range. Blanks,
// a hexadecimal prefix and trailing text are refused. After a false result `out` holds a
// partial value and must not be used.
[[nodiscard]] bool ParseInt(int& out, StringRef text);

// The words of a yes/no setting, letter case as given: "1", "on", "yes", "true" and
// "enable", or "0", "off", "no", "false" and "disable". Anything else is refused and leaves
// `out` as it was.
[[nodiscard]] bool ParseBool(bool& out, StringRef text);

} // namespace Str
