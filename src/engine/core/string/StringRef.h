#pragma once

#include <string_view>

namespace Str {

// A non-owning reference to a run of characters: pointer and length. The text need not be
// NUL-terminated; functions that take one never read past its length.
template <typename Char>
using BasicStringRef = std::basic_string_view<Char>;

using StringRef = BasicStringRef<char>;

} // namespace Str
