/*
 * Reads and edits backslash-separated key/value text directly in a caller's char buffer. Lookup,
 * removal and setting share one walker over the pairs, so they agree on where a pair lies and that
 * the first of two equal keys counts. The map conversion and the console print parse on their own
 * and treat a text that ends inside a key differently: the map gives it an empty value, the print
 * reports it. The setter looks up the old pair and builds the new one before it touches the
 * buffer, so a refusal costs nothing.
 */
#include "engine/core/string/InfoString.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/string/CString.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/string/String.h"
#include "engine/core/log/Log.h"

namespace {

// Where one pair lies in an info string: from the backslash that begins it (or the start of
// a text without a leading backslash) to the backslash that ends its value, or the NUL.
struct PairSpan {
    // Both pointers stay null when no pair was found; callers test begin, and end - begin is then
    // zero.
    char* begin = nullptr;
    char* end = nullptr;
};

// The views point into the walked text and copy nothing, so they hold until that text is edited.
struct Pair {
    const char* begin;
    std::string_view key;
    std::string_view value;
    // Points at the backslash after the value, or at the NUL.
    const char* end;
};

// Walks the pairs of s in order; calls visit(pair) until it returns true. A text that ends
// inside a key ends the walk without that key being visited.
template <typename Visit>
bool WalkPairs(const char* s, Visit&& visit)
{
    const char* p = s;
    if (*p == '\\')
        ++p;
    const char* pairBegin = s;
    while (true) {
        const char* key = p;
        while (*p != '\\' && *p != '\0')
            ++p;
        if (*p == '\0')
            return false;
        std::string_view keyText(key, static_cast<size_t>(p - key));
        ++p;
        const char* value = p;
        while (*p != '\\' && *p != '\0')
            ++p;
        Pair pair{pairBegin, keyText, std::string_view(value, static_cast<size_t>(p - value)), p};
        if (visit(pair))
            return true;
        if (*p == '\0')
            return false;
        // The next pair begins at its own leading backslash, so a span takes its separator along:
        // cutting "\b\2" out of "\a\1\b\2\c\3" leaves "\a\1\c\3".
        pairBegin = p;
        ++p;
    }
}

PairSpan FindPair(char* s, const char* key)
{
    assert(key && "info string keys are never null");
    PairSpan span;
    WalkPairs(s, [&](const Pair& pair) {
        if (!Str::IsIEqual(pair.key, key))
            return false;
        // The walker hands out const pointers; their offsets from s give the writable ones.
        span.begin = s + (pair.begin - s);
        span.end = s + (pair.end - s);
        return true;
    });
    return span;
}

void RemoveSpan(const PairSpan& span)
{
    // Source and target overlap, hence memmove; the extra byte brings the NUL along.
    std::memmove(span.begin, span.end, std::strlen(span.end) + 1);
}

bool HasChar(const char* text, char c)
{
    // A null text contains nothing, which lets a null value, meaning removal, pass the setter's
    // checks.
    return text && std::strchr(text, c);
}

Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

} // namespace

const char* Info_ValueForKey(const char* s, const char* key)
{
    // Two buffers in turn, so that one result may be compared with the next.
    static char values[2][BIG_INFO_STRING];
    static int which = 0;

    if (!s || !key)
        return "";
    // This bound also keeps the copy below within its buffer, since a value is shorter than the
    // text it lies in.
    if (std::strlen(s) >= BIG_INFO_STRING)
        Sys::Drop("Info_ValueForKey: oversize infostring [%s] [%s]", s, key);
    std::string_view found;
    bool present = WalkPairs(s, [&](const Pair& pair) {
        if (!Str::IsIEqual(pair.key, key))
            return false;
        found = pair.value;
        return true;
    });
    if (!present)
        return "";
    // Flipping before the write leaves the previous call's result alone. Calls that return "" come
    // back earlier and use up no buffer.
    which ^= 1;
    char* out = values[which];
    std::memcpy(out, found.data(), found.size());
    out[found.size()] = '\0';
    return out;
}

void Info_RemoveKey(char* s, const char* key, bool big)
{
    size_t capacity = big ? BIG_INFO_STRING : MAX_INFO_STRING;
    if (std::strlen(s) >= capacity)
        Sys::Drop("Info_RemoveKey: oversize infostring [%s] [%s]", s, key);
    // Parsed keys are cut at backslashes, so a key that holds one can match nothing. Unlike the
    // setter, this stays silent.
    if (std::strchr(key, '\\'))
        return;
    PairSpan span = FindPair(s, key);
    if (span.begin)
        RemoveSpan(span);
}

void Info_SetValueForKey(char* s, const char* key, const char* value, bool big)
{
    int capacity = big ? BIG_INFO_STRING : MAX_INFO_STRING;
    size_t length = std::strlen(s);
    if (length >= static_cast<size_t>(capacity))
        Sys::Drop("Info_SetValueForKey: oversize infostring [%s] [%s] [%s]", s, key, value ? value : "");
    if (HasChar(key, '\\') || HasChar(value, '\\')) {
        Logger().Notice("Can't use keys or values with a \\");
        return;
    }
    if (HasChar(key, ';') || HasChar(value, ';')) {
        Logger().Notice("Can't use keys or values with a semicolon");
        return;
    }
    if (HasChar(key, '"') || HasChar(value, '"')) {
        Logger().Notice("Can't use keys or values with a \"");
        return;
    }

    // Looked up before the value is examined, because removal and replacement both need the span.
    PairSpan old = FindPair(s, key);
    if (!value || !*value) {
        if (old.begin)
            RemoveSpan(old);
        return;
    }

    char pair[BIG_INFO_STRING];
    Com_sprintf(pair, capacity, "\\%s\\%s", key, value);
    size_t pairLength = std::strlen(pair);
    // Measured as it will be once the old pair is gone; a pair that still does not fit is
    // refused before anything changes, so the old value survives.
    size_t remaining = length - static_cast<size_t>(old.end - old.begin);
    // Equality is refused too, as the NUL needs a byte. With a capacity of 1024, a full text of
    // 1023 that loses "\k\old" keeps 1017, and "\k\new" brings it back to 1023, which fits.
    if (remaining + pairLength >= static_cast<size_t>(capacity)) {
        Logger().Notice("Info string length exceeded");
        return;
    }
    if (old.begin)
        RemoveSpan(old);
    // With the old pair gone, s + remaining is the terminating NUL; the new pair overwrites it and
    // brings its own.
    std::memcpy(s + remaining, pair, pairLength + 1);
}

InfoMap InfoStringToMap(const std::string& text)
{
    InfoMap map;
    if (text.empty())
        return map;
    size_t position = 1;
    while (true) {
        // A missing backslash gives npos, clamped to the size so that each substr starts within
        // the text. For "\a" the key ends at 2, the value begins and ends at 2, and "a" maps to
        // the empty text.
        size_t keyEnd = std::min(text.find('\\', position), text.size());
        std::string key = text.substr(position, keyEnd - position);
        size_t valueBegin = std::min(keyEnd + 1, text.size());
        size_t valueEnd = std::min(text.find('\\', valueBegin), text.size());
        std::string value = text.substr(valueBegin, valueEnd - valueBegin);
        if (!key.empty())
            map[std::move(key)] = std::move(value);
        if (valueEnd >= text.size())
            return map;
        position = valueEnd + 1;
    }
}

std::string InfoMapToString(const InfoMap& map)
{
    std::string text;
    // The map iterates in byte order of its keys, so the pairs come out sorted. Semicolons and
    // double quotes pass here, though the setter refuses them.
    for (const auto& [key, value] : map) {
        if (key.find('\\') != std::string::npos || value.find('\\') != std::string::npos) {
            Logger().Notice("Can't use keys or values with a \\");
            continue;
        }
        if (value.empty())
            continue;
        text += '\\';
        text += key;
        text += '\\';
        text += value;
    }
    return text;
}

void Info_Print(const char* s)
{
    const char* p = s;
    if (*p == '\\')
        ++p;
    while (*p) {
        const char* key = p;
        while (*p && *p != '\\')
            ++p;
        std::string keyLine(key, static_cast<size_t>(p - key));
        // Pads short keys only; resizing a longer one would cut it off.
        if (keyLine.size() < 20)
            keyLine.resize(20, ' ');
        // The text goes in as an argument, so a percent sign in a key or value is printed as it
        // is.
        Cmd::CmdBase::Print("%s", keyLine);
        if (!*p) {
            Cmd::CmdBase::Print("MISSING VALUE");
            return;
        }
        ++p;
        const char* value = p;
        while (*p && *p != '\\')
            ++p;
        Cmd::CmdBase::Print("%s", std::string(value, static_cast<size_t>(p - value)));
        if (*p)
            ++p;
    }
}
