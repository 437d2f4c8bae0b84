#pragma once

#include <cstdint>
#include <string_view>

// The bucket of a name in a table of tableSize buckets (a power of two), shared by the
// shader table, the script-text index and the function tables: letter case folded, '\\'
// read as '/', the walk ending at the first '.' so that "a.tga" and "a" share a bucket.
[[nodiscard]] int R_NameHash(const char* name, int tableSize);
// The same over at most the view's characters.
[[nodiscard]] int R_NameHash(std::string_view name, int tableSize);

namespace Renderer::detail {

// Each byte as the name hashes count it: capitals lowered, '\\' as '/', bytes above 127
// negative, as a signed char reads them.
struct NameHashBytes {
    int8_t value[256];
    constexpr NameHashBytes()
        : value()
    {
        for (int byte = 0; byte < 256; byte++) {
            int folded = byte;
            if (byte >= 'A' && byte <= 'Z')
                folded = byte - 'A' + 'a';
            if (byte == '\\')
                folded = '/';
            value[byte] = static_cast<int8_t>(folded > 127 ? folded - 256 : folded);
        }
    }
};
inline constexpr NameHashBytes kNameHashBytes;

// The shader name hash before it is cut to a table size: R_NameHash(name, size) is its
// low bits.
[[nodiscard]] uint32_t NameHashKey(std::string_view name);
// The same of the sum of a name's part before its first '.'.
[[nodiscard]] inline uint32_t MixNameHash(uint32_t sum)
{
    return sum ^ (sum >> 10) ^ (sum >> 20);
}

// The sum both name hashes start from: each byte's value times (its position + 119).
[[nodiscard]] uint32_t NameHashSum(std::string_view name);

} // namespace Renderer::detail
