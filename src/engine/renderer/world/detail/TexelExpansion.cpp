#include "engine/renderer/world/detail/TexelExpansion.h"

#include <bit>
#include <cstring>

#include <immintrin.h>

static_assert(std::endian::native == std::endian::little);

namespace Renderer::detail {

// Four texels a step from two overlapping little-endian 64-bit words (bytes 0 to 7 and 4 to 11
// of the four).
void ExpandTexelsPortably(const std::uint8_t* rgb, std::uint8_t* rgba, std::size_t count)
{
    constexpr std::uint64_t kAlpha = 0xff000000ff000000u;
    constexpr std::uint64_t kLow = 0x0000000000ffffffu;
    constexpr std::uint64_t kHigh = 0x00ffffff00000000u;
    for (std::size_t t = 0; t < count; t += 4, rgb += 12, rgba += 16) {
        std::uint64_t first;
        std::uint64_t second;
        std::memcpy(&first, rgb, 8);
        std::memcpy(&second, rgb + 4, 8);
        const std::uint64_t out[2] = {
            (first & kLow) | ((first << 8) & kHigh) | kAlpha,
            ((second >> 16) & kLow) | ((second >> 8) & kHigh) | kAlpha,
        };
        std::memcpy(rgba, out, sizeof out);
    }
}

// The same with one byte shuffle per four texels where the processor has it. Each step reads
// 16 bytes for its 12, so the last four texels are left to the portable step.
__attribute__((target("ssse3"))) void ExpandTexelsShuffled(const std::uint8_t* rgb, std::uint8_t* rgba, std::size_t count)
{
    const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    std::size_t t = 0;
    for (; t + 4 < count; t += 4, rgb += 12, rgba += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba), _mm_or_si128(_mm_shuffle_epi8(in, order), alpha));
    }
    ExpandTexelsPortably(rgb, rgba, count - t);
}

} // namespace Renderer::detail
