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

// The sum both name hashes start from: each byte's value times (its position + 119). Four
// partial sums, so that the additions need not wait on each other; callers cut the name
// first, so the loop has no early exit either.
[[nodiscard, gnu::always_inline]] inline uint32_t NameHashSum(std::string_view name)
{
    auto term = [&](size_t i) {
        return static_cast<uint32_t>(kNameHashBytes.value[static_cast<uint8_t>(name[i])] * static_cast<int>(i + 119));
    };
    uint32_t sums[4] = {};
    size_t i = 0;
    for (; i + 4 <= name.size(); i += 4) {
        sums[0] += term(i);
        sums[1] += term(i + 1);
        sums[2] += term(i + 2);
        sums[3] += term(i + 3);
    }
    for (; i < name.size(); i++)
        sums[0] += term(i);
    return sums[0] + sums[1] + sums[2] + sums[3];
}

} // namespace Renderer::detail
