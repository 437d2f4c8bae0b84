#include "engine/renderer/view/QTangent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "engine/core/math/Vector.h"
#include "engine/renderer/detail/QTangentComponent.h"
#include "engine/renderer/detail/Vec3.h"

using namespace Renderer::detail;

// Frames are packed a group at a time, one frame per SSE lane, with exact square roots and
// divisions only: every lane gives the same bits whatever the machine, and the one-frame form
// is the group form with one lane used. The usual frame (a normal with a tangent and a
// binormal that both stand off it and off each other) takes the straight path; any lane that
// does not (a degenerate input at any step) is redone on its own by the careful path below and
// merged back before the quaternion step, which all lanes share.
namespace {

// Below this squared length a vector carries no usable direction.
constexpr float kDegenerate = 0.001f;
constexpr float kHalfSqrt2 = 0.70710678118654752f;

// The careful path, one frame at a time.

bool IsDegenerate(const vec3_t v)
{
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
    if (IsDegenerate(s))
        Cross3(b, n, s);
    NormalizeExact(s);

    vec3_t tOff;
    vec3_t bOff;
    RemoveComponent(t, s, tOff);
    RemoveComponent(b, s, bOff);
    if (IsDegenerate(tOff)) {
        Cross3(s, n, tOff);
        Cross3(n, s, bOff);
    }
    NormalizeExact(tOff);
    NormalizeExact(bOff);
    Add3(s, tOff, t);
    Add3(s, bOff, b);
    NormalizeExact(t);
    NormalizeExact(b);
}

// The orthonormal frame of any input, before the handedness test.
void OrthonormaliseCarefully(const TangentFrame& in, vec3_t t, vec3_t b, vec3_t n)
{
    Set3(n, in.normal[0], in.normal[1], in.normal[2]);
    if (IsDegenerate(n)) {
        Cross3(in.tangent, in.binormal, n);
        NormalizeExact(n);
    }

    RemoveComponent(in.tangent, n, t);
    RemoveComponent(in.binormal, n, b);
    const bool flatT = IsDegenerate(t);
    const bool flatB = IsDegenerate(b);
    if (flatT && flatB) {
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

// The lane path. A group is kParts SSE registers of four frames each, worked side by side:
// the square roots and divisions of one part wait for each other, not for the other parts.

constexpr int kParts = 2;
constexpr int kLanes = 4 * kParts;

struct Lanes {
    __m128 part[kParts];
};

// Integer lanes: the packed components.
struct LaneMasks {
    __m128i part[kParts];
};

template <typename Op>
[[gnu::always_inline]] inline Lanes Each(const Lanes& a, const Lanes& b, Op op)
{
    Lanes out;
    for (int i = 0; i < kParts; ++i)
        out.part[i] = op(a.part[i], b.part[i]);
    return out;
}

[[gnu::always_inline]] inline Lanes operator+(const Lanes& a, const Lanes& b) { return Each(a, b, _mm_add_ps); }
[[gnu::always_inline]] inline Lanes operator-(const Lanes& a, const Lanes& b) { return Each(a, b, _mm_sub_ps); }
[[gnu::always_inline]] inline Lanes operator*(const Lanes& a, const Lanes& b) { return Each(a, b, _mm_mul_ps); }
[[gnu::always_inline]] inline Lanes operator/(const Lanes& a, const Lanes& b) { return Each(a, b, _mm_div_ps); }
[[gnu::always_inline]] inline Lanes operator&(const Lanes& a, const Lanes& b) { return Each(a, b, _mm_and_ps); }
[[gnu::always_inline]] inline Lanes operator|(const Lanes& a, const Lanes& b) { return Each(a, b, _mm_or_ps); }
[[gnu::always_inline]] inline Lanes operator^(const Lanes& a, const Lanes& b) { return Each(a, b, _mm_xor_ps); }
[[gnu::always_inline]] inline Lanes Less(const Lanes& a, const Lanes& b) { return Each(a, b, _mm_cmplt_ps); }
[[gnu::always_inline]] inline Lanes Equal(const Lanes& a, const Lanes& b) { return Each(a, b, _mm_cmpeq_ps); }
[[gnu::always_inline]] inline Lanes Greater(const Lanes& a, const Lanes& b) { return Each(a, b, _mm_cmpgt_ps); }
[[gnu::always_inline]] inline Lanes AndNot(const Lanes& mask, const Lanes& b) { return Each(mask, b, _mm_andnot_ps); }

[[gnu::always_inline]] inline Lanes Splat(float value)
{
    Lanes out;
    for (__m128& part : out.part)
        part = _mm_set1_ps(value);
    return out;
}

[[gnu::always_inline]] inline Lanes Sqrt(const Lanes& a)
{
    Lanes out;
    for (int i = 0; i < kParts; ++i)
        out.part[i] = _mm_sqrt_ps(a.part[i]);
    return out;
}

[[gnu::always_inline]] inline int MoveMask(const Lanes& mask)
{
    int bits = 0;
    for (int i = 0; i < kParts; ++i)
        bits |= _mm_movemask_ps(mask.part[i]) << (4 * i);
    return bits;
}

struct Lanes3 {
    Lanes x, y, z;
};

[[gnu::always_inline]] inline Lanes Dot(const Lanes3& a, const Lanes3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

[[gnu::always_inline]] inline Lanes3 Cross(const Lanes3& a, const Lanes3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

[[gnu::always_inline]] inline Lanes3 Scale(const Lanes3& a, const Lanes& scale)
{
    return {a.x * scale, a.y * scale, a.z * scale};
}

[[gnu::always_inline]] inline Lanes3 operator+(const Lanes3& a, const Lanes3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

[[gnu::always_inline]] inline Lanes3 operator-(const Lanes3& a, const Lanes3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// A group of frames, one per lane.
struct FrameGroup {
    Lanes3 t, b, n;
};

// kLanes frames from memory, four at a time: each frame's nine floats as the rows of a 4 × 9
// block, transposed into its columns.
[[gnu::always_inline]] inline FrameGroup LoadGroup(const TangentFrame* in)
{
    static_assert(sizeof(TangentFrame) == 9 * sizeof(float));
    FrameGroup group;
    Lanes* columns[9] = {&group.t.x, &group.t.y, &group.t.z, &group.b.x, &group.b.y, &group.b.z, &group.n.x,
        &group.n.y, &group.n.z};
    for (int part = 0; part < kParts; ++part) {
        const float* rows = &in[4 * part].tangent[0];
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
            columns[column]->part[part] = block[column / 4][column % 4];
        columns[8]->part[part] = _mm_movelh_ps(_mm_unpacklo_ps(last[0], last[1]), _mm_unpacklo_ps(last[2], last[3]));
    }
    return group;
}

// Replaces the lanes of the mask by the careful path's frames.
void RedoCarefully(const TangentFrame* in, int mask, FrameGroup& group)
{
    alignas(16) float value[9][kLanes];
    Lanes* columns[9] = {&group.t.x, &group.t.y, &group.t.z, &group.b.x, &group.b.y, &group.b.z, &group.n.x,
        &group.n.y, &group.n.z};
    for (int column = 0; column < 9; ++column) {
        for (int part = 0; part < kParts; ++part)
            _mm_store_ps(value[column] + 4 * part, columns[column]->part[part]);
    }
    for (int lane = 0; lane < kLanes; ++lane) {
        if (!(mask & (1 << lane)))
            continue;
        vec3_t axes[3];
        OrthonormaliseCarefully(in[lane], axes[0], axes[1], axes[2]);
        for (int column = 0; column < 9; ++column)
            value[column][lane] = axes[column / 3][column % 3];
    }
    for (int column = 0; column < 9; ++column) {
        for (int part = 0; part < kParts; ++part)
            columns[column]->part[part] = _mm_load_ps(value[column] + 4 * part);
    }
}

constexpr TangentFrame kIdentityFrame = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// The straight path: t and b lose their parts along n, become unit, and are replaced by the
// orthonormal pair at 45° either side of their bisector s, (s ± d) / √2 with d the unit
// difference. Returns the mask of the lanes it cannot serve.
[[gnu::always_inline]] inline int OrthonormaliseLanes(FrameGroup& group)
{
    const Lanes3& n = group.n;
    const Lanes3 t = group.t - Scale(n, Dot(group.t, n));
    const Lanes3 b = group.b - Scale(n, Dot(group.b, n));
    const Lanes tLengthSquared = Dot(t, t);
    const Lanes bLengthSquared = Dot(b, b);
    const Lanes3 tUnit = Scale(t, Splat(1.0f) / Sqrt(tLengthSquared));
    const Lanes3 bUnit = Scale(b, Splat(1.0f) / Sqrt(bLengthSquared));
    Lanes3 s = tUnit + bUnit;
    Lanes3 d = tUnit - bUnit;
    const Lanes sLengthSquared = Dot(s, s);
    const Lanes dLengthSquared = Dot(d, d);
    // t and b within the threshold of each other: their half difference, the part off the
    // bisector, is too short.
    // A zero t or b has made s and d NaN: every test is its own.
    const Lanes degenerate = Splat(kDegenerate);
    const Lanes careful = Less(Dot(n, n), degenerate) | Less(tLengthSquared, degenerate)
        | Less(bLengthSquared, degenerate) | Less(sLengthSquared, degenerate)
        | Less(dLengthSquared, Splat(4.0f * kDegenerate));
    s = Scale(s, Splat(kHalfSqrt2) / Sqrt(sLengthSquared));
    d = Scale(d, Splat(kHalfSqrt2) / Sqrt(dLengthSquared));
    group.t = s + d;
    group.b = s - d;
    return MoveMask(careful);
}

// Components already times 32767 to the nearest integer, ties to even (the default rounding
// mode), NaN as -32767 and anything beyond ±32767 as ±32767, so that negation cannot overflow.
[[gnu::always_inline]] inline __m128i PackScaled(__m128 scaled)
{
    // maxps gives its second operand when the first is NaN.
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(scaled, _mm_set1_ps(-32767.0f)), _mm_set1_ps(32767.0f)));
}

// The stored quaternions of a group of orthonormal frames, as int32 lanes x, y, z and w.
[[gnu::always_inline]] inline void PackLanes(const FrameGroup& group, LaneMasks packed[4])
{
    Lanes3 t = group.t;
    const Lanes3& b = group.b;
    const Lanes3& n = group.n;
    const Lanes zero = Splat(0.0f);
    const Lanes signBit = Splat(-0.0f);
    const Lanes reflected = Less(Dot(Cross(b, n), t), zero);
    const Lanes flip = reflected & signBit;
    t = {t.x ^ flip, t.y ^ flip, t.z ^ flip};

    // The rotation whose columns are t, b and n; of its four equivalent forms the one whose
    // square root is taken of the largest term, chosen in this order.
    const Lanes one = Splat(1.0f);
    const Lanes trace = t.x + b.y + n.z;
    const Lanes useW = Greater(trace, zero);
    const Lanes useX = AndNot(useW, Greater(t.x, b.y) & Greater(t.x, n.z));
    const Lanes useY = AndNot(useW | useX, Greater(b.y, n.z));
    const Lanes kW = trace + one;
    const Lanes kX = one + t.x - b.y - n.z;
    const Lanes kY = one + b.y - t.x - n.z;
    const Lanes kZ = one + n.z - t.x - b.y;
    // Exactly one of the four masks is set in each lane.
    const Lanes useZ = AndNot(useW | useX | useY, Equal(zero, zero));
    auto pick = [&](const Lanes& w, const Lanes& x, const Lanes& y, const Lanes& z) {
        return (useW & w) | (useX & x) | (useY & y) | (useZ & z);
    };
    const Lanes k = pick(kW, kX, kY, kZ);
    // The quaternion's components times 32767, as they are stored.
    const Lanes r = Splat(0.5f * 32767.0f) / Sqrt(k);

    const Lanes xW = b.z - n.y;
    const Lanes yW = n.x - t.z;
    const Lanes zW = t.y - b.x;
    const Lanes xY = b.x + t.y;
    const Lanes xZ = n.x + t.z;
    const Lanes yZ = b.z + n.y;
    const Lanes q[4] = {pick(xW, k, xY, xZ), pick(yW, xY, k, yZ), pick(zW, xZ, yZ, k), pick(k, xW, yW, zW)};
    // w is kept positive, so that its sign is free to carry the handedness.
    const Lanes signedR = r ^ (Less(q[3], zero) & signBit);
    for (int part = 0; part < kParts; ++part) {
        __m128i component[4];
        for (int i = 0; i < 4; ++i)
            component[i] = PackScaled(_mm_mul_ps(q[i].part[part], signedR.part[part]));
        // A w that rounds to 0 is stored as 1; then a reflected frame is stored negated.
        component[3] = _mm_sub_epi32(component[3], _mm_cmpeq_epi32(component[3], _mm_setzero_si128()));
        const __m128i mirror = _mm_castps_si128(reflected.part[part]);
        for (int i = 0; i < 4; ++i)
            packed[i].part[part] = _mm_sub_epi32(_mm_xor_si128(component[i], mirror), mirror);
    }
}

// The orthonormal frames of kLanes frames.
void OrthonormaliseGroup(const TangentFrame* in, FrameGroup& group)
{
    group = LoadGroup(in);
    if (const int careful = OrthonormaliseLanes(group))
        RedoCarefully(in, careful, group);
}

// Packs kLanes orthonormal frames.
void PackGroup(const FrameGroup& group, std::int16_t (*out)[4])
{
    LaneMasks packed[4];
    PackLanes(group, packed);
    // Transposed to one (x, y, z, w) per frame, narrowed to int16: two frames a register.
    for (int part = 0; part < kParts; ++part) {
        const __m128i xy01 = _mm_unpacklo_epi32(packed[0].part[part], packed[1].part[part]);
        const __m128i zw01 = _mm_unpacklo_epi32(packed[2].part[part], packed[3].part[part]);
        const __m128i xy23 = _mm_unpackhi_epi32(packed[0].part[part], packed[1].part[part]);
        const __m128i zw23 = _mm_unpackhi_epi32(packed[2].part[part], packed[3].part[part]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[4 * part]),
            _mm_packs_epi32(_mm_unpacklo_epi64(xy01, zw01), _mm_unpackhi_epi64(xy01, zw01)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out[4 * part + 2]),
            _mm_packs_epi32(_mm_unpacklo_epi64(xy23, zw23), _mm_unpackhi_epi64(xy23, zw23)));
    }
}

// Packs count frames, a whole number of groups: each step's groups one after the other, so
// that the long chains of square roots of neighbouring groups overlap.
void PackGroups(const TangentFrame* in, size_t count, std::int16_t (*out)[4])
{
    constexpr size_t kGroupsAtOnce = 4;
    FrameGroup groups[kGroupsAtOnce];
    for (size_t first = 0; first < count; first += kGroupsAtOnce * kLanes) {
        const size_t groupCount = std::min(kGroupsAtOnce, (count - first) / kLanes);
        for (size_t i = 0; i < groupCount; ++i)
            OrthonormaliseGroup(in + first + i * kLanes, groups[i]);
        for (size_t i = 0; i < groupCount; ++i)
            PackGroup(groups[i], out + first + i * kLanes);
    }
}

// Packs the last count (below kLanes) frames, the group filled up with identity frames.
void PackPartialGroup(const TangentFrame* in, size_t count, std::int16_t (*out)[4])
{
    TangentFrame frames[kLanes];
    std::int16_t packed[kLanes][4];
    for (size_t lane = 0; lane < kLanes; ++lane)
        frames[lane] = lane < count ? in[lane] : kIdentityFrame;
    PackGroups(frames, kLanes, packed);
    std::memcpy(out, packed, sizeof(packed[0]) * count);
}

} // namespace

void R_TangentFramesToQtangents(std::span<const TangentFrame> frames, std::int16_t (*qtangents)[4])
{
    const size_t count = frames.size();
    const size_t first = count - count % kLanes;
    PackGroups(frames.data(), first, qtangents);
    if (first < count)
        PackPartialGroup(frames.data() + first, count - first, qtangents + first);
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
    return static_cast<std::int16_t>(_mm_cvtsi128_si32(PackScaled(_mm_set_ss(value * 32767.0f))));
}
