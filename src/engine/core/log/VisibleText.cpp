/*
 * Replaces control characters by visible escapes and copies the text only when it holds one. The
 * result points into either the caller's text or storage, so both must outlive it.
 */
#include "engine/core/log/VisibleText.h"

#include <algorithm>

namespace Log {

namespace {

bool IsHidden(char c)
{
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as hidden.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\n' && c != '\t';
}

} // namespace

std::string_view VisibleText(std::string_view text, std::string& storage)
{
    auto first = std::find_if(text.begin(), text.end(), IsHidden);
    if (first == text.end())
        return text;
    constexpr char kHex[] = "0123456789abcdef";
    storage.assign(text.begin(), first);
    for (auto it = first; it != text.end(); ++it) {
        if (!IsHidden(*it)) {
            storage += *it;
            continue;
        }
        auto byte = static_cast<unsigned char>(*it);
        storage += "\\x";
        storage += kHex[byte >> 4];
        storage += kHex[byte & 0xf];
    }
    return storage;
}

} // namespace Log
