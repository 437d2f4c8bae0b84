/*
 * Turns tangent frames into int16 quaternions, choosing the widest lane form the processor
 * supports. A batch goes through AVX2 groups, then SSE2 groups, and what is left is padded to one
 * more SSE2 group; a single frame takes that padded route directly. The careful path builds an
 * orthonormal frame for one input at a time, with a fallback for each kind of degenerate vector.
 * The lane arithmetic itself is a template that takes its operations from a struct such as Sse2.
 */
#include "engine/renderer/view/QTangent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "engine/core/math/Vector.h"
#include "engine/renderer/view/detail/QTangentComponent.h"
#include "engine/renderer/view/detail/Vec3.h"
#include "engine/renderer/view/detail/QTangentLanes.h"
#include "engine/renderer/view/detail/QTangentPaths.h"

using namespace Renderer::detail;

// Frames are packed a group at a time by the lane form (view/detail/QTangentLanes.h), with
// AVX2 where the processor has it and SSE2 otherwise; the one-frame form is the SSE2 group
// with one lane used.
namespace {

using QTangentLanes::kDegenerate;

// The careful path, one frame at a time.

bool IsDegenerate(const vec3_t v)
{
    // Compares the squared length, so no root is needed. A vector with a NaN compares false and
    // does not count as degenerate.
    return Dot3(v, v) < kDegenerate;
}

// Scales v to unit length by an exact square root and division; a zero (or NaN) vector stays.
void NormalizeExact(vec3_t v)
{
    const float lengthSquared = Dot3(v, v);
    if (lengthSquared == 0.0f || std::isnan(lengthSquared))
        return;
    const float length = std::sqrt(lengthSquared);
    Set3(v, v[0] / length, v[1] / length, v[2] / length);
}

// v minus its part along the unit vector n.
void RemoveComponent(const vec3_t v, const vec3_t n, vec3_t out)
{
    MulAdd3(v, -Dot3(v, n), n, out);
}

// Turns t and b, neither along n, into an orthonormal pair that keeps their bisector.
void OrthogonaliseAroundBisector(vec3_t t, vec3_t b, const vec3_t n)
{
    NormalizeExact(t);
    NormalizeExact(b);
    vec3_t s;
    Add3(t, b, s);
    // Opposite vectors have no bisector, so the direction perpendicular to both is used: t (1, 0,
    // 0), b (-1, 0, 0) and n (0, 0, 1) give s (0, 1, 0).
    if (IsDegenerate(s))
        Cross3(b, n, s);
    NormalizeExact(s);

    vec3_t tOff;
    vec3_t bOff;
    RemoveComponent(t, s, tOff);
    RemoveComponent(b, s, bOff);
    // Here t and b nearly coincide and leave nothing beside s. Testing tOff is enough, because
    // unit vectors lie equally far from their bisector. The two cross products are opposite, and
    // their order makes t × b point along n.
    if (IsDegenerate(tOff)) {
        Cross3(s, n, tOff);
        Cross3(n, s, bOff);
    }
    NormalizeExact(tOff);
    NormalizeExact(bOff);
    // s and tOff are perpendicular unit vectors and bOff is -tOff, so the sums stand 45° to either
    // side of s and at right angles to each other.
    Add3(s, tOff, t);
    Add3(s, bOff, b);
    NormalizeExact(t);
    NormalizeExact(b);
}

} // namespace

// Settles the normal first, then fits the tangent and binormal to it. A normal that isn't
// degenerate is kept as given, and RemoveComponent relies on its having unit length.
void Renderer::detail::OrthonormaliseCarefully(const TangentFrame& in, vec3_t t, vec3_t b, vec3_t n)
{
    Set3(n, in.normal[0], in.normal[1], in.normal[2]);
    if (IsDegenerate(n)) {
        Cross3(in.tangent, in.binormal, n);
        NormalizeExact(n);
    }

    RemoveComponent(in.tangent, n, t);
    RemoveComponent(in.binormal, n, b);
    // Tested after the normal's part is removed, so a tangent along the normal counts as flat just
    // as a zero one does.
    const bool flatT = IsDegenerate(t);
    const bool flatB = IsDegenerate(b);
    if (flatT && flatB) {
        // Any direction across n will do as tangent. Here and in the next two branches the order
        // of the cross product makes t × b point along n, so a filled-in frame is not a reflected
        // one.
        PerpendicularVector(t, n);
        Cross3(n, t, b);
    } else if (flatT) {
        NormalizeExact(b);
        Cross3(b, n, t);
    } else if (flatB) {
        NormalizeExact(t);
        Cross3(n, t, b);
    } else {
        OrthogonaliseAroundBisector(t, b, n);
    }
}


namespace {

// The operations the lane template needs, four frames at a time. The Avx2 struct offers the same
// names, and the two must agree in meaning for both paths to give the same bits.
struct Sse2 {
    using F = __m128;
    using I = __m128i;
    static constexpr int kWidth = 4;

    static F Add(F a, F b) { return _mm_add_ps(a, b); }
    static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F Div(F a, F b) { return _mm_div_ps(a, b); }
    static F And(F a, F b) { return _mm_and_ps(a, b); }
    static F Or(F a, F b) { return _mm_or_ps(a, b); }
    static F Xor(F a, F b) { return _mm_xor_ps(a, b); }
    // It is the first operand that gets inverted: the result is b where the mask is clear.
    static F AndNot(F mask, F b) { return _mm_andnot_ps(mask, b); }
    static F Less(F a, F b) { return _mm_cmplt_ps(a, b); }
    static F Greater(F a, F b) { return _mm_cmpgt_ps(a, b); }
    // If either operand is NaN, this and Max return b, so swapping the arguments changes what a
    // NaN becomes.
    static F Min(F a, F b) { return _mm_min_ps(a, b); }
    static F Max(F a, F b) { return _mm_max_ps(a, b); }
    static F Sqrt(F a) { return _mm_sqrt_ps(a); }
    static F Splat(float value) { return _mm_set1_ps(value); }
    static F AllOnes() { return _mm_castsi128_ps(_mm_set1_epi32(-1)); }
    static int MoveMask(F mask) { return _mm_movemask_ps(mask); }
    static void StoreAligned(float* to, F value) { _mm_store_ps(to, value); }
    static F LoadAligned(const float* from) { return _mm_load_ps(from); }

    // Rounds by the current SSE rounding mode, by default to nearest with ties to even.
    static I ToInt(F a) { return _mm_cvtps_epi32(a); }
    static I AsInt(F a) { return _mm_castps_si128(a); }
    static I SubInt(I a, I b) { return _mm_sub_epi32(a, b); }
    static I XorInt(I a, I b) { return _mm_xor_si128(a, b); }
    static I EqualInt(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static I ZeroInt() { return _mm_setzero_si128(); }

    static void Load(const TangentFrame* in, F columns[9]) { QTangentLanes::LoadFour<Sse2>(in, columns); }
    static void Store(const I packed[4], std::int16_t (*out)[4]) { QTangentLanes::StoreFour<Sse2>(packed, out); }
};

constexpr TangentFrame kIdentityFrame = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// Packs the last count (below the SSE2 width) frames, the group filled up with identity frames.
void PackPartialGroup(const TangentFrame* in, size_t count, std::int16_t (*out)[4])
{
    TangentFrame frames[kSse2QtangentWidth];
    std::int16_t packed[kSse2QtangentWidth][4];
    for (size_t lane = 0; lane < kSse2QtangentWidth; ++lane)
        frames[lane] = lane < count ? in[lane] : kIdentityFrame;
    QTangentLanes::PackFrames<Sse2>(frames, kSse2QtangentWidth, packed);
    // Copies back the real frames alone: a count of 3 writes 24 bytes and leaves the fourth entry
    // of out untouched.
    std::memcpy(out, packed, sizeof(packed[0]) * count);
}

} // namespace

void Renderer::detail::PackQtangentsSse2(const TangentFrame* in, size_t count, std::int16_t (*out)[4])
{
    QTangentLanes::PackFrames<Sse2>(in, count, out);
}

bool Renderer::detail::HasQtangentAvx2Path()
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2;
}

void R_TangentFramesToQtangents(std::span<const TangentFrame> frames, std::int16_t (*qtangents)[4])
{
    const TangentFrame* in = frames.data();
    size_t count = frames.size();
    if (HasQtangentAvx2Path()) {
        // With groups of 8 and 4, 15 frames split into 8 here, 4 in the SSE2 pass and 3 in the
        // padded group.
        const size_t wide = count - count % kAvx2QtangentWidth;
        PackQtangentsAvx2(in, wide, qtangents);
        in += wide;
        qtangents += wide;
        count -= wide;
    }
    const size_t whole = count - count % kSse2QtangentWidth;
    PackQtangentsSse2(in, whole, qtangents);
    if (whole < count)
        PackPartialGroup(in + whole, count - whole, qtangents + whole);
}

void R_TangentFrameToQtangent(const vec3_t tangent, const vec3_t binormal, const vec3_t normal, std::int16_t qtangent[4])
{
    TangentFrame frame;
    Set3(frame.tangent, tangent[0], tangent[1], tangent[2]);
    Set3(frame.binormal, binormal[0], binormal[1], binormal[2]);
    Set3(frame.normal, normal[0], normal[1], normal[2]);
    PackPartialGroup(&frame, 1, reinterpret_cast<std::int16_t(*)[4]>(qtangent));
}

std::int16_t Renderer::detail::PackQtangentComponent(float value)
{
    // Uses one lane of the group conversion, so rounding and limits match whole frames. The factor
    // 32767 gives 1 and -1 codes of equal size.
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(QTangentLanes::PackScaled<Sse2>(_mm_set_ss(value * 32767.0f))));
}
