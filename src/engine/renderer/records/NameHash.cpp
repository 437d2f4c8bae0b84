#include "engine/renderer/records/NameHash.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Renderer::detail {

namespace {

uint32_t ScalarSum(std::string_view name)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < name.size(); i++)
        sum += static_cast<uint32_t>(kNameHashBytes.value[static_cast<uint8_t>(name[i])] * static_cast<int>(i + 119));
    return sum;
}

#if defined(__SSE2__)
// Sixteen bytes fold and weigh at once. Weights stay below 256 and values within -128..127,
// so each product fits in 16 bits and each pair sum in 32: names of up to 128 bytes.
constexpr size_t kVectorMinimum = 16;
constexpr size_t kVectorMaximum = 128;

// The weighted sum of a block whose first byte stands at position.
[[gnu::always_inline]] inline __m128i BlockSum(__m128i bytes, size_t position)
{
    const __m128i capitals = _mm_and_si128(
        _mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
    bytes = _mm_add_epi8(bytes, _mm_and_si128(capitals, _mm_set1_epi8('a' - 'A')));
    const __m128i backslashes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
    bytes = _mm_sub_epi8(bytes, _mm_and_si128(backslashes, _mm_set1_epi8('\\' - '/')));
    // Sign-extended to 16 bits: each byte doubled into a word, shifted back down.
    const __m128i low = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    const __m128i high = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
    const __m128i weights = _mm_add_epi16(
        _mm_set1_epi16(static_cast<int16_t>(119 + position)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm_add_epi32(_mm_madd_epi16(low, weights), _mm_madd_epi16(high, _mm_add_epi16(weights, _mm_set1_epi16(8))));
}

// Reads only the name's own bytes: the last block ends at the name's end, overlapping the
// one before it, with the lanes counted already cleared.
[[gnu::always_inline]] inline uint32_t VectorSum(std::string_view name)
{
    __m128i sums = _mm_setzero_si128();
    size_t offset = 0;
    for (; offset + 16 <= name.size(); offset += 16)
        sums = _mm_add_epi32(sums, BlockSum(_mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data() + offset)), offset));
    if (offset < name.size()) {
        const size_t start = name.size() - 16;
        const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i fresh = _mm_cmpgt_epi8(lanes, _mm_set1_epi8(static_cast<char>(offset - start - 1)));
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data() + start));
        sums = _mm_add_epi32(sums, BlockSum(_mm_and_si128(bytes, fresh), start));
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
// Names of 8 to 15 bytes as one block from two 8-byte loads: the second ends at the name's
// end and is shifted down past the bytes the first holds, the lanes above left zero.
constexpr size_t kShortMinimum = 8;

[[gnu::always_inline]] inline uint32_t ShortVectorSum(std::string_view name)
{
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, name.data(), 8);
    std::memcpy(&high, name.data() + name.size() - 8, 8);
    const size_t overlap = 16 - name.size();
    high = overlap == 8 ? 0 : high >> (8 * overlap);
    const __m128i sums = BlockSum(_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low)), 0);
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
#endif

} // namespace

uint32_t NameHashSum(std::string_view name)
{
#if defined(__SSE2__)
    if (name.size() >= kVectorMinimum && name.size() <= kVectorMaximum)
        return VectorSum(name);
    if (name.size() >= kShortMinimum && name.size() < kVectorMinimum)
        return ShortVectorSum(name);
#endif
    return ScalarSum(name);
}

uint32_t NameHashKey(std::string_view name)
{
    return MixNameHash(NameHashSum(name.substr(0, name.find('.'))));
}

} // namespace Renderer::detail

int R_NameHash(std::string_view name, int tableSize)
{
    return static_cast<int>(Renderer::detail::NameHashKey(name) & static_cast<uint32_t>(tableSize - 1));
}

int R_NameHash(const char* name, int tableSize)
{
    return R_NameHash(std::string_view(name), tableSize);
}
