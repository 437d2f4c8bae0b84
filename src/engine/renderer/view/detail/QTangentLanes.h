#pragma once

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#include "engine/renderer/view/QTangent.h"

// The lane form of the tangent-frame packing, one frame per SIMD lane, written once over an
// instruction set's traits (QTangent.cpp has SSE2's, QTangentAvx2.cpp AVX2's). Each
// instruction-set source includes this and instantiates it with its own traits type, whose
// internal linkage keeps the instantiations of differently compiled sources apart.
//
// Only exact square roots, divisions, sums and products appear, in the same order in every
// instantiation, and the AVX2 source is built without fused multiply-add: every width gives
// the same bits. The usual frame (a normal with a tangent and a binormal that both stand off
// it and off each other) takes the straight path; a lane that does not (a degenerate input at
// any step) is redone on its own by the careful path and merged back before the quaternion
// step, which all lanes share.
//
// A traits type Isa gives the float and integer registers F and I of kWidth lanes, the lane
// operations below by name, and Load (kWidth frames into their nine columns) and Store (the
// four int32 component registers of kWidth frames, narrowed, to memory).
namespace Renderer::detail {

// The careful path of one frame: its orthonormal frame before the handedness test.
void OrthonormaliseCarefully(const TangentFrame& in, vec3_t t, vec3_t b, vec3_t n);

namespace QTangentLanes {

// Below this squared length a vector carries no usable direction.
inline constexpr float kDegenerate = 0.001f;
inline constexpr float kHalfSqrt2 = 0.70710678118654752f;

template <typename Isa>
struct Lanes {
    typename Isa::F v;
};

template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> operator+(Lanes<Isa> a, Lanes<Isa> b) { return {Isa::Add(a.v, b.v)}; }
template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> operator-(Lanes<Isa> a, Lanes<Isa> b) { return {Isa::Sub(a.v, b.v)}; }
template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> operator*(Lanes<Isa> a, Lanes<Isa> b) { return {Isa::Mul(a.v, b.v)}; }
template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> operator/(Lanes<Isa> a, Lanes<Isa> b) { return {Isa::Div(a.v, b.v)}; }
template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> operator&(Lanes<Isa> a, Lanes<Isa> b) { return {Isa::And(a.v, b.v)}; }
template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> operator|(Lanes<Isa> a, Lanes<Isa> b) { return {Isa::Or(a.v, b.v)}; }
template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> operator^(Lanes<Isa> a, Lanes<Isa> b) { return {Isa::Xor(a.v, b.v)}; }
template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> Less(Lanes<Isa> a, Lanes<Isa> b) { return {Isa::Less(a.v, b.v)}; }
template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> Greater(Lanes<Isa> a, Lanes<Isa> b) { return {Isa::Greater(a.v, b.v)}; }
template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> AndNot(Lanes<Isa> mask, Lanes<Isa> b) { return {Isa::AndNot(mask.v, b.v)}; }
template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> Sqrt(Lanes<Isa> a) { return {Isa::Sqrt(a.v)}; }
template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> Splat(float value) { return {Isa::Splat(value)}; }

template <typename Isa>
struct Lanes3 {
    Lanes<Isa> x, y, z;
};

template <typename Isa>
[[gnu::always_inline]] inline Lanes<Isa> Dot(const Lanes3<Isa>& a, const Lanes3<Isa>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <typename Isa>
[[gnu::always_inline]] inline Lanes3<Isa> Cross(const Lanes3<Isa>& a, const Lanes3<Isa>& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <typename Isa>
[[gnu::always_inline]] inline Lanes3<Isa> Scale(const Lanes3<Isa>& a, Lanes<Isa> scale)
{
    return {a.x * scale, a.y * scale, a.z * scale};
}

template <typename Isa>
[[gnu::always_inline]] inline Lanes3<Isa> operator+(const Lanes3<Isa>& a, const Lanes3<Isa>& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

template <typename Isa>
[[gnu::always_inline]] inline Lanes3<Isa> operator-(const Lanes3<Isa>& a, const Lanes3<Isa>& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// Four frames' nine floats, for any width built of 128-bit halves (Isa only keeps the
// instantiations of differently compiled sources apart) as the rows of a 4 × 9 block, transposed into its columns.
template <typename Isa>
[[gnu::always_inline]] inline void LoadFour(const TangentFrame* in, __m128 columns[9])
{
    const float* rows = &in[0].tangent[0];
    __m128 block[2][4];
    __m128 last[4];
    for (int row = 0; row < 4; ++row) {
        block[0][row] = _mm_loadu_ps(rows + 9 * row);
        block[1][row] = _mm_loadu_ps(rows + 9 * row + 4);
        last[row] = _mm_load_ss(rows + 9 * row + 8);
    }
    for (auto& rowsOfBlock : block) {
        _MM_TRANSPOSE4_PS(rowsOfBlock[0], rowsOfBlock[1], rowsOfBlock[2], rowsOfBlock[3]);
    }
    for (int column = 0; column < 8; ++column)
        columns[column] = block[column / 4][column % 4];
    columns[8] = _mm_movelh_ps(_mm_unpacklo_ps(last[0], last[1]), _mm_unpacklo_ps(last[2], last[3]));
}

// Four frames' int32 components x, y, z and w, transposed and narrowed: two frames a store.
template <typename Isa>
[[gnu::always_inline]] inline void StoreFour(const __m128i packed[4], std::int16_t (*out)[4])
{
    const __m128i xy01 = _mm_unpacklo_epi32(packed[0], packed[1]);
    const __m128i zw01 = _mm_unpacklo_epi32(packed[2], packed[3]);
    const __m128i xy23 = _mm_unpackhi_epi32(packed[0], packed[1]);
    const __m128i zw23 = _mm_unpackhi_epi32(packed[2], packed[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0]),
        _mm_packs_epi32(_mm_unpacklo_epi64(xy01, zw01), _mm_unpackhi_epi64(xy01, zw01)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2]),
        _mm_packs_epi32(_mm_unpacklo_epi64(xy23, zw23), _mm_unpackhi_epi64(xy23, zw23)));
}

// kWidth frames, one per lane.
template <typename Isa>
struct FrameGroup {
    Lanes3<Isa> t, b, n;
};

template <typename Isa>
[[gnu::always_inline]] inline FrameGroup<Isa> LoadGroup(const TangentFrame* in)
{
    typename Isa::F columns[9];
    Isa::Load(in, columns);
    return {{{columns[0]}, {columns[1]}, {columns[2]}}, {{columns[3]}, {columns[4]}, {columns[5]}},
        {{columns[6]}, {columns[7]}, {columns[8]}}};
}

// Replaces the lanes of the mask by the careful path's frames.
template <typename Isa>
[[gnu::noinline]] void RedoCarefully(const TangentFrame* in, int mask, FrameGroup<Isa>& group)
{
    alignas(64) float value[9][Isa::kWidth];
    Lanes<Isa>* columns[9] = {&group.t.x, &group.t.y, &group.t.z, &group.b.x, &group.b.y, &group.b.z, &group.n.x,
        &group.n.y, &group.n.z};
    for (int column = 0; column < 9; ++column)
        Isa::StoreAligned(value[column], columns[column]->v);
    for (int lane = 0; lane < Isa::kWidth; ++lane) {
        if (!(mask & (1 << lane)))
            continue;
        vec3_t axes[3];
        OrthonormaliseCarefully(in[lane], axes[0], axes[1], axes[2]);
        for (int column = 0; column < 9; ++column)
            value[column][lane] = axes[column / 3][column % 3];
    }
    for (int column = 0; column < 9; ++column)
        columns[column]->v = Isa::LoadAligned(value[column]);
}

// The straight path, in two steps so that the square-root chains of several groups can be
// worked side by side: t and b lose their parts along n and become unit; then they are
// replaced by the orthonormal pair at 45° either side of their bisector s, (s ± d) / √2 with
// d the unit difference. Each step returns the mask of the lanes it cannot serve.
template <typename Isa>
[[gnu::always_inline]] inline int MakeUnitLanes(FrameGroup<Isa>& group)
{
    const Lanes3<Isa>& n = group.n;
    const Lanes3<Isa> t = group.t - Scale(n, Dot(group.t, n));
    const Lanes3<Isa> b = group.b - Scale(n, Dot(group.b, n));
    const Lanes<Isa> tLengthSquared = Dot(t, t);
    const Lanes<Isa> bLengthSquared = Dot(b, b);
    group.t = Scale(t, Splat<Isa>(1.0f) / Sqrt(tLengthSquared));
    group.b = Scale(b, Splat<Isa>(1.0f) / Sqrt(bLengthSquared));
    const Lanes<Isa> degenerate = Splat<Isa>(kDegenerate);
    return Isa::MoveMask(
        (Less(Dot(n, n), degenerate) | Less(tLengthSquared, degenerate) | Less(bLengthSquared, degenerate)).v);
}

template <typename Isa>
[[gnu::always_inline]] inline int SpreadFromBisectorLanes(FrameGroup<Isa>& group)
{
    Lanes3<Isa> s = group.t + group.b;
    Lanes3<Isa> d = group.t - group.b;
    const Lanes<Isa> sLengthSquared = Dot(s, s);
    const Lanes<Isa> dLengthSquared = Dot(d, d);
    // t and b within the threshold of each other: their half difference, the part off the
    // bisector, is too short. A zero t or b has made s and d NaN, but its own test caught it.
    const Lanes<Isa> careful
        = Less(sLengthSquared, Splat<Isa>(kDegenerate)) | Less(dLengthSquared, Splat<Isa>(4.0f * kDegenerate));
    s = Scale(s, Splat<Isa>(kHalfSqrt2) / Sqrt(sLengthSquared));
    d = Scale(d, Splat<Isa>(kHalfSqrt2) / Sqrt(dLengthSquared));
    group.t = s + d;
    group.b = s - d;
    return Isa::MoveMask(careful.v);
}

// Components already times 32767 to the nearest integer, ties to even (the default rounding
// mode), NaN as -32767 and anything beyond ±32767 as ±32767, so that negation cannot overflow.
template <typename Isa>
[[gnu::always_inline]] inline typename Isa::I PackScaled(typename Isa::F scaled)
{
    // The maximum gives its second operand when the first is NaN.
    return Isa::ToInt(Isa::Min(Isa::Max(scaled, Isa::Splat(-32767.0f)), Isa::Splat(32767.0f)));
}

// The stored quaternions of a group of orthonormal frames, as int32 lanes x, y, z and w.
template <typename Isa>
[[gnu::always_inline]] inline void PackLanes(const FrameGroup<Isa>& group, typename Isa::I packed[4])
{
    using L = Lanes<Isa>;
    Lanes3<Isa> t = group.t;
    const Lanes3<Isa>& b = group.b;
    const Lanes3<Isa>& n = group.n;
    const L zero = Splat<Isa>(0.0f);
    const L signBit = Splat<Isa>(-0.0f);
    const L reflected = Less(Dot(Cross(b, n), t), zero);
    const L flip = reflected & signBit;
    t = {t.x ^ flip, t.y ^ flip, t.z ^ flip};

    // The rotation whose columns are t, b and n; of its four equivalent forms the one whose
    // square root is taken of the largest term, chosen in this order.
    const L one = Splat<Isa>(1.0f);
    const L trace = t.x + b.y + n.z;
    const L useW = Greater(trace, zero);
    const L useX = AndNot(useW, Greater(t.x, b.y) & Greater(t.x, n.z));
    const L useY = AndNot(useW | useX, Greater(b.y, n.z));
    const L kW = trace + one;
    const L kX = one + t.x - b.y - n.z;
    const L kY = one + b.y - t.x - n.z;
    const L kZ = one + n.z - t.x - b.y;
    // Exactly one of the four masks is set in each lane.
    const L useZ = AndNot(useW | useX | useY, L {Isa::AllOnes()});
    auto pick = [&](L w, L x, L y, L z) { return (useW & w) | (useX & x) | (useY & y) | (useZ & z); };
    const L k = pick(kW, kX, kY, kZ);
    // The quaternion's components times 32767, as they are stored.
    const L r = Splat<Isa>(0.5f * 32767.0f) / Sqrt(k);

    const L xW = b.z - n.y;
    const L yW = n.x - t.z;
    const L zW = t.y - b.x;
    const L xY = b.x + t.y;
    const L xZ = n.x + t.z;
    const L yZ = b.z + n.y;
    const L q[4] = {pick(xW, k, xY, xZ), pick(yW, xY, k, yZ), pick(zW, xZ, yZ, k), pick(k, xW, yW, zW)};
    // w is kept positive, so that its sign is free to carry the handedness.
    const L signedR = r ^ (Less(q[3], zero) & signBit);
    typename Isa::I component[4];
    for (int i = 0; i < 4; ++i)
        component[i] = PackScaled<Isa>(Isa::Mul(q[i].v, signedR.v));
    // A w that rounds to 0 is stored as 1; then a reflected frame is stored negated.
    component[3] = Isa::SubInt(component[3], Isa::EqualInt(component[3], Isa::ZeroInt()));
    const typename Isa::I mirror = Isa::AsInt(reflected.v);
    for (int i = 0; i < 4; ++i)
        packed[i] = Isa::SubInt(Isa::XorInt(component[i], mirror), mirror);
}

// Packs count frames, a multiple of kWidth. Each step runs over a few groups before the next
// step starts, so that the long chains of square roots and divisions of neighbouring groups
// overlap instead of waiting on each other.
template <typename Isa>
void PackFrames(const TangentFrame* in, size_t count, std::int16_t (*out)[4])
{
    constexpr size_t kGroupsAtOnce = 4;
    constexpr size_t kBlock = kGroupsAtOnce * Isa::kWidth;
    FrameGroup<Isa> groups[kGroupsAtOnce];
    int careful[kGroupsAtOnce];
    for (size_t first = 0; first < count; first += kBlock) {
        const size_t left = (count - first) / Isa::kWidth;
        const size_t groupCount = left < kGroupsAtOnce ? left : kGroupsAtOnce;
        for (size_t i = 0; i < groupCount; ++i) {
            groups[i] = LoadGroup<Isa>(in + first + i * Isa::kWidth);
            careful[i] = MakeUnitLanes(groups[i]);
        }
        for (size_t i = 0; i < groupCount; ++i) {
            careful[i] |= SpreadFromBisectorLanes(groups[i]);
            if (careful[i])
                RedoCarefully(in + first + i * Isa::kWidth, careful[i], groups[i]);
        }
        for (size_t i = 0; i < groupCount; ++i) {
            typename Isa::I packed[4];
            PackLanes(groups[i], packed);
            Isa::Store(packed, out + first + i * Isa::kWidth);
        }
    }
}

} // namespace QTangentLanes

} // namespace Renderer::detail
