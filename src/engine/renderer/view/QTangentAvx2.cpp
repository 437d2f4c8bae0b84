// Built with AVX2 and without fused multiply-add (see the renderer's CMakeLists.txt), and
// called only where the processor has AVX2.
#include <immintrin.h>

#include "engine/renderer/view/detail/QTangentLanes.h"
#include "engine/renderer/view/detail/QTangentPaths.h"

using namespace Renderer::detail;

namespace {

// The eight-lane counterpart of Sse2 for the same lane template. Lane i belongs to frame i of the
// group, an order that Load sets up and Store relies on.
struct Avx2 {
    using F = __m256;
    using I = __m256i;
    static constexpr int kWidth = 8;

    static F Add(F a, F b) { return _mm256_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm256_div_ps(a, b); }
    static F And(F a, F b) { return _mm256_and_ps(a, b); }
    static F Or(F a, F b) { return _mm256_or_ps(a, b); }
    static F Xor(F a, F b) { return _mm256_xor_ps(a, b); }
    static F AndNot(F mask, F b) { return _mm256_andnot_ps(mask, b); }
    // The predicates of SSE's cmpltps and cmpgtps: false for NaN.
    static F Less(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    static F Greater(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
    static F Min(F a, F b) { return _mm256_min_ps(a, b); }
    static F Max(F a, F b) { return _mm256_max_ps(a, b); }
    static F Sqrt(F a) { return _mm256_sqrt_ps(a); }
    static F Splat(float value) { return _mm256_set1_ps(value); }
    static F AllOnes() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }
    // One bit for each lane, frame 0 in bit 0, so a full mask is 255 here and 15 in the SSE2 form.
    static int MoveMask(F mask) { return _mm256_movemask_ps(mask); }
    // The address must be aligned to 32 bytes, as it must for LoadAligned; SSE2 needs 16.
    static void StoreAligned(float* to, F value) { _mm256_store_ps(to, value); }
    static F LoadAligned(const float* from) { return _mm256_load_ps(from); }

    static I ToInt(F a) { return _mm256_cvtps_epi32(a); }
    static I AsInt(F a) { return _mm256_castps_si256(a); }
    static I SubInt(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I XorInt(I a, I b) { return _mm256_xor_si256(a, b); }
    static I EqualInt(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static I ZeroInt() { return _mm256_setzero_si256(); }

    static void Load(const TangentFrame* in, F columns[9])
    {
        __m128 low[9];
        __m128 high[9];
        // Passing Avx2 gives this file its own instantiation, so code built with AVX2 can't be
        // merged with the one the SSE2 path runs on other processors.
        QTangentLanes::LoadFour<Avx2>(in, low);
        QTangentLanes::LoadFour<Avx2>(in + 4, high);
        for (int column = 0; column < 9; ++column)
            columns[column] = _mm256_insertf128_ps(_mm256_castps128_ps256(low[column]), high[column], 1);
    }

    static void Store(const I packed[4], std::int16_t (*out)[4])
    {
        // Undoes the split made in Load: the low halves hold frames 0 to 3 and go to the first
        // four rows, the high halves to the next four.
        __m128i low[4];
        __m128i high[4];
        for (int i = 0; i < 4; ++i) {
            low[i] = _mm256_castsi256_si128(packed[i]);
            high[i] = _mm256_extracti128_si256(packed[i], 1);
        }
        QTangentLanes::StoreFour<Avx2>(low, out);
        QTangentLanes::StoreFour<Avx2>(high, out + 4);
    }
};

} // namespace

// Works in groups of eight; R_TangentFramesToQtangents cuts count to a multiple of the group width
// and packs the rest itself.
void Renderer::detail::PackQtangentsAvx2(const TangentFrame* in, size_t count, std::int16_t (*out)[4])
{
    QTangentLanes::PackFrames<Avx2>(in, count, out);
}
