/*
 * Compares, searches and converts text by ASCII rules alone, without the locale. The tests for a
 * prefix or suffix check the sizes first and then compare that many bytes, exactly or folded. The
 * parsers report success by their return value and deliver the result through a reference.
 */
#include "engine/core/string/String.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <initializer_list>

namespace Str {

namespace {

// Bytes outside 'A' to 'Z' pass through, so UTF-8 sequences stay intact.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool CharIEqual(char a, char b)
{
    return LowerAscii(a) == LowerAscii(b);
}

bool IsPrefix(StringRef prefix, StringRef text)
{
    if (text.size() < prefix.size())
        return false;
    // An empty prefix is settled before memcmp, which may not be given a null pointer even for
    // zero bytes.
    return prefix.empty() || std::memcmp(prefix.data(), text.data(), prefix.size()) == 0;
}

bool IsSuffix(StringRef suffix, StringRef text)
{
    if (text.size() < suffix.size())
        return false;
    return suffix.empty() || std::memcmp(suffix.data(), text.data() + text.size() - suffix.size(), suffix.size()) == 0;
}

bool IsIPrefix(StringRef prefix, StringRef text)
{
    if (text.size() < prefix.size())
        return false;
    // The fold compare reads prefix.size() bytes from both texts, so the size check above must
    // come first.
    return detail::EqualFolded(prefix.data(), text.data(), prefix.size());
}

bool IsISuffix(StringRef suffix, StringRef text)
{
    if (text.size() < suffix.size())
        return false;
    return detail::EqualFolded(suffix.data(), text.data() + text.size() - suffix.size(), suffix.size());
}

bool IsISubstring(StringRef needle, StringRef text)
{
    // An empty needle is found in any text, even an empty one, where the search would return end
    // and look like a failure.
    return needle.empty()
        || std::search(text.begin(), text.end(), needle.begin(), needle.end(), CharIEqual) != text.end();
}

std::string ToLower(StringRef text)
{
    std::string result(text);
    for (char& c : result)
        c = LowerAscii(c);
    return result;
}

char HexDigit(int value)
{
    assert(value >= 0 && value < 16 && "HexDigit takes a value of 0 to 15");
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

// Expects a hex digit in either case and relies on the ASCII order of digits, capitals and small
// letters: 'F' gives 15, as does 'f'.
int FromHexDigit(char c)
{
    if (c <= '9')
        return c - '0';
    if (c < 'a')
        return c - 'A' + 10;
    return c - 'a' + 10;
}

// Takes an optional sign and then digits to the end. Use out only after true: "12x" fails with 12
// already in it.
bool ParseInt(int& out, StringRef text)
{
    if (text.empty())
        return false;
    bool negative = text[0] == '-';
    if (negative || text[0] == '+') {
        text.remove_prefix(1);
        if (text.empty())
            return false;
    }
    // Each bound is tested before the step that would overflow, so both int limits parse.
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        int digit = c - '0';
        // Negative numbers are built downwards, because INT_MIN has no positive counterpart. For
        // "-2147483648", out reaches -2147483640, the bound INT_MIN + 8 is the same number, and
        // the last digit is accepted; a 9 would fail.
        if (negative) {
            if (out < INT_MIN / 10)
                return false;
            out *= 10;
            if (out < INT_MIN + digit)
                return false;
            out -= digit;
        } else {
            // For "2147483648", out reaches 2147483640, which is above INT_MAX - 8, so it is
            // refused; a final 7 just fits.
            if (out > INT_MAX / 10)
                return false;
            out *= 10;
            if (out > INT_MAX - digit)
                return false;
            out += digit;
        }
    }
    return true;
}

// Writes out only on a match, so a default set by the caller survives an unknown word.
bool ParseBool(bool& out, StringRef text)
{
    for (StringRef word : { "1", "on", "yes", "true", "enable" }) {
        if (text == word) {
            out = true;
            return true;
        }
    }
    for (StringRef word : { "0", "off", "no", "false", "disable" }) {
        if (text == word) {
            out = false;
            return true;
        }
    }
    return false;
}

} // namespace Str
