/*
 * Hashes names for the lookup tables so that letter case, the kind of slash and anything from the
 * first dot on make no difference. NameHashSum adds up each folded character times its position
 * plus 119, sixteen bytes at a time where SSE2 is available and one by one for longer names or
 * other builds. R_NameHash then mixes the higher bits of the sum down and masks it to a bucket.
 */
#include "engine/renderer/shader/NameHash.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Renderer::detail {

namespace {

// Must agree with VectorSum for every name, or a name's bucket would depend on the build.
uint32_t ScalarSum(std::string_view name)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < name.size(); i++)
        sum += static_cast<uint32_t>(kNameHashBytes.value[static_cast<uint8_t>(name[i])] * static_cast<int>(i + 119));
    return sum;
}

#if defined(__SSE2__)
// Names of table records have at most 63 characters: their sixteen-byte blocks, zero-padded,
// fold and weigh at once. Weights stay at most 182 and values within -128..127, so each
// product fits in 16 bits and each pair sum in 32.
constexpr size_t kVectorBytes = 64;

// The name may fill the block completely but not exceed it; NameHashSum checks this before the
// call. Padding bytes are zero and add nothing to the sum.
uint32_t VectorSum(std::string_view name)
{
    alignas(16) char block[kVectorBytes] = {};
    std::memcpy(block, name.data(), name.size());
    const __m128i beforeA = _mm_set1_epi8('A' - 1);
    const __m128i afterZ = _mm_set1_epi8('Z' + 1);
    const __m128i backslash = _mm_set1_epi8('\\');
    __m128i weights = _mm_setr_epi16(119, 120, 121, 122, 123, 124, 125, 126);
    const __m128i eight = _mm_set1_epi16(8);
    __m128i sums = _mm_setzero_si128();
    for (size_t offset = 0; offset < kVectorBytes; offset += 16) {
        __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block + offset));
        // The comparison is signed, so bytes from 128 up count as negative and are never taken for
        // capitals.
        __m128i capitals = _mm_and_si128(_mm_cmpgt_epi8(bytes, beforeA), _mm_cmplt_epi8(bytes, afterZ));
        bytes = _mm_add_epi8(bytes, _mm_and_si128(capitals, _mm_set1_epi8('a' - 'A')));
        __m128i backslashes = _mm_cmpeq_epi8(bytes, backslash);
        bytes = _mm_sub_epi8(bytes, _mm_and_si128(backslashes, _mm_set1_epi8('\\' - '/')));
        // Sign-extended to 16 bits: each byte doubled into a word, shifted back down.
        __m128i low = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
        __m128i high = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
        // Multiplies eight characters by their weights and adds neighbouring products into four
        // sums. The low half comes first because the weights grow by 8 after each half.
        sums = _mm_add_epi32(sums, _mm_madd_epi16(low, weights));
        weights = _mm_add_epi16(weights, eight);
        sums = _mm_add_epi32(sums, _mm_madd_epi16(high, weights));
        weights = _mm_add_epi16(weights, eight);
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
#endif

} // namespace

uint32_t NameHashSum(std::string_view name)
{
#if defined(__SSE2__)
    if (name.size() <= kVectorBytes)
        return VectorSum(name);
#endif
    return ScalarSum(name);
}

} // namespace Renderer::detail

// tableSize must be a power of two for the mask to reach every bucket. "ab" sums to 97 * 119 + 98
// * 120 = 23303; xor with 23303 >> 10 = 22 gives 23313, which is bucket 785 of 1024.
int R_NameHash(std::string_view name, int tableSize)
{
    uint32_t hash = Renderer::detail::NameHashSum(name.substr(0, name.find('.')));
    hash = hash ^ (hash >> 10) ^ (hash >> 20);
    return static_cast<int>(hash & static_cast<uint32_t>(tableSize - 1));
}

// The name must not be null, since its length is measured here.
int R_NameHash(const char* name, int tableSize)
{
    return R_NameHash(std::string_view(name), tableSize);
}
