/*
 * Copies, formats, compares and searches C strings within fixed limits. Appending and extension
 * stripping both write through Zk_strncpyz, which therefore decides how their text is cut and
 * terminated. The comparisons share one signed-byte order, those ignoring case share one folding,
 * and the substring search is built on the counted comparison. va keeps its results in per-thread
 * state, so a pointer it returns is borrowed and its text is overwritten as the ring comes round.
 */
#include "engine/core/string/CString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"

namespace {

// Whether plain char is signed depends on the platform; the cast gives byte 0x80 the value -128
// either way, so it sorts before 'a'.
signed char Signed(char c)
{
    return static_cast<signed char>(c);
}

char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Callers pass two characters already known to differ, so equality has no result here.
int Order(char a, char b)
{
    return Signed(a) < Signed(b) ? -1 : 1;
}

constexpr int kVaRingSize = 32000;

// One ring per thread: the render thread formats its debug texts while the main thread
// formats its own, and neither may overwrite a result the other is still reading.
struct VaState {
    // One byte larger than the ring, so a text of 32000 characters or more shows as length 32000
    // and is told from 31999, the longest that fits.
    char scratch[kVaRingSize + 1];
    char ring[kVaRingSize];
    int position = 0;
};

VaState& ThreadVaState()
{
    // Allocated on first use so that threads that never call va pay nothing.
    thread_local std::unique_ptr<VaState> state;
    if (!state)
        state = std::make_unique<VaState>();
    return *state;
}

} // namespace

void Zk_strncpyz(char* dest, const char* src, int destsize)
{
    if (!dest)
        Sys::Drop("Zk_strncpyz: NULL dest");
    if (!src)
        Sys::Drop("Zk_strncpyz: NULL src");
    if (destsize < 1)
        Sys::Drop("Zk_strncpyz: destsize < 1");
    int i = 0;
    for (; i < destsize - 1; ++i) {
        dest[i] = src[i];
        if (src[i] == '\0')
            return;
    }
    dest[i] = '\0';
}

void Zk_strcat(char* dest, int size, const char* src)
{
    size_t length = std::strlen(dest);
    // A negative size is caught before the cast, which would turn it into a huge capacity.
    if (size < 0 || length >= static_cast<size_t>(size))
        Sys::Error("Zk_strcat: already overflowed");
    Zk_strncpyz(dest + length, src, size - static_cast<int>(length));
}

int Com_sprintf(char* dest, int size, const char* format, ...)
{
    // A size below 1 is a caller's bug; treating it as 0 keeps vsnprintf from writing at all
    // instead of receiving a huge unsigned capacity.
    size_t capacity = size < 1 ? 0 : static_cast<size_t>(size);
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(dest, capacity, format, args);
    va_end(args);
    if (length >= size)
        Log::DefaultLogger().Notice("Com_sprintf: Output length %d too short, %d bytes required.", size, length + 1);
    if (length == -1)
        Log::DefaultLogger().Notice("Com_sprintf: overflow of %i bytes buffer", size);
    return length;
}

char* va(const char* format, ...)
{
    VaState& state = ThreadVaState();
    state.scratch[0] = '\0';
    va_list args;
    va_start(args, format);
    std::vsnprintf(state.scratch, sizeof(state.scratch), format, args);
    va_end(args);
    // Terminated at the front and the back, so strlen finds an end even when vsnprintf fails.
    state.scratch[kVaRingSize] = '\0';
    int length = static_cast<int>(std::strlen(state.scratch));
    if (length == kVaRingSize)
        Sys::Drop("Attempted to overrun string in call to va()");
    // The last byte of the ring is never used, so a wrap always starts a fresh pass.
    int start = state.position + length <= kVaRingSize - 2 ? state.position : 0;
    std::memcpy(state.ring + start, state.scratch, static_cast<size_t>(length) + 1);
    state.position = start + length + 1;
    return state.ring + start;
}

int Zk_strncmp(const char* s1, const char* s2, int n)
{
    for (int i = 0; i < n; ++i) {
        if (s1[i] != s2[i])
            return Order(s1[i], s2[i]);
        if (s1[i] == '\0')
            return 0;
    }
    return 0;
}

int Zk_stricmp(const char* s1, const char* s2)
{
    if (!s1 || !s2)
        return s1 == s2 ? 0 : s1 ? 1 : -1;
    size_t i = 0;
    // The end of s2 needs no test: its NUL differs from the current character of s1 and leaves
    // through Order.
    for (; s1[i] != '\0'; ++i) {
        if (s1[i] == s2[i])
            continue;
        char a = UpperAscii(s1[i]);
        char b = UpperAscii(s2[i]);
        if (a != b)
            return Order(a, b);
    }
    return s2[i] == '\0' ? 0 : -1;
}

int Zk_stricmpn(const char* s1, const char* s2, int n)
{
    if (!s1 || !s2)
        return s1 == s2 ? 0 : s1 ? 1 : -1;
    for (int i = 0; i < n; ++i) {
        if (s1[i] == s2[i]) {
            if (s1[i] == '\0')
                return 0;
            continue;
        }
        char a = UpperAscii(s1[i]);
        char b = UpperAscii(s2[i]);
        if (a != b)
            return Order(a, b);
    }
    return 0;
}

char* Zk_strlwr(char* s)
{
    for (char* p = s; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<char>(*p - 'A' + 'a');
    }
    return s;
}

const char* Zk_stristr(const char* text, const char* needle)
{
    if (needle[0] == '\0')
        return text;
    char first = UpperAscii(needle[0]);
    const char* rest = needle + 1;
    int restLength = static_cast<int>(std::strlen(rest));
    for (const char* p = text; *p; ++p) {
        // Counting only the needle's remaining length ignores what follows a match; a one-letter
        // needle compares zero further characters and matches at once.
        if (UpperAscii(*p) == first && Zk_stricmpn(p + 1, rest, restLength) == 0)
            return p;
    }
    return nullptr;
}

void COM_StripExtensionQPath(const char* src, char* dest)
{
    Zk_strncpyz(dest, src, MAX_QPATH);
    int length = static_cast<int>(std::strlen(dest));
    // Scans back for a dot and stops at the start of the last component, so dir.d/file keeps its
    // dot; index 0 is never tested, which preserves .hidden.
    for (int i = length - 1; i >= 1; --i) {
        if (dest[i] == '.') {
            dest[i] = '\0';
            return;
        }
        if (dest[i - 1] == '/')
            return;
    }
}
