// Feeds an arbitrary info string and key/value to every info-string function. The input is
// split at the first two 0x01 bytes into info string, key and value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/string/InfoString.h"

namespace {

bool HasAny(const std::string& text, const char* characters)
{
    return text.find_first_of(characters) != std::string::npos;
}

// Every key has a value and no key (ignoring case) is there twice: only then must a value
// that was set be the one read back.
bool IsWellFormed(const std::string& info, const std::string& key)
{
    if (info.empty())
        return true;
    if (info[0] != '\\' || std::count(info.begin(), info.end(), '\\') % 2 != 0)
        return false;
    int matches = 0;
    for (size_t keyBegin = 1; keyBegin < info.size();) {
        size_t keyEnd = info.find('\\', keyBegin);
        size_t valueEnd = std::min(info.find('\\', keyEnd + 1), info.size());
        std::string name = info.substr(keyBegin, keyEnd - keyBegin);
        if (name.size() == key.size() && strncasecmp(name.c_str(), key.c_str(), key.size()) == 0)
            ++matches;
        keyBegin = valueEnd + 1;
    }
    return matches <= 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    input = input.substr(0, input.find('\0'));
    size_t first = input.find('\x01');
    size_t second = first == std::string::npos ? std::string::npos : input.find('\x01', first + 1);
    std::string info = input.substr(0, first);
    std::string key = first == std::string::npos ? "k" : input.substr(first + 1, second - first - 1);
    std::string value = second == std::string::npos ? "v" : input.substr(second + 1);
    bool big = !key.empty() && (key[0] & 1);

    try {
        (void)Info_ValueForKey(info.c_str(), key.c_str());
    } catch (const Sys::DropErr&) {
    }
    (void)InfoStringToMap(info);
    (void)InfoMapToString(InfoStringToMap(info));

    static char buffer[BIG_INFO_STRING];
    int capacity = big ? BIG_INFO_STRING : MAX_INFO_STRING;
    if (info.size() >= static_cast<size_t>(capacity))
        return 0;
    std::memcpy(buffer, info.c_str(), info.size() + 1);
    std::string before = buffer;
    Info_SetValueForKey(buffer, key.c_str(), value.c_str(), big);
    size_t length = std::strlen(buffer);
    if (length >= static_cast<size_t>(capacity))
        std::abort();
    bool refused = HasAny(key, "\\;\"") || HasAny(value, "\\;\"");
    if (refused && before != buffer)
        std::abort();
    // Whatever was set can be read back, unless it was refused or did not fit (the text is
    // then unchanged).
    if (!refused && !value.empty() && before != buffer && IsWellFormed(before, key)
        && key.size() + value.size() + 2 < static_cast<size_t>(capacity)
        && value != Info_ValueForKey(buffer, key.c_str()))
        std::abort();
    Info_RemoveKey(buffer, key.c_str(), big);
    return 0;
}
