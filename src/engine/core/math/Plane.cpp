/*
 * Builds planes, intersects them, and classifies and grows axis-aligned boxes. Planes are a normal
 * with a distance, where normal · p equals the distance on the plane. The functions keep no state,
 * and results go to arrays or records the caller supplies.
 */
#include "engine/core/math/Plane.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

#include "engine/core/math/Vector.h"
#include "engine/core/detail/MathDetail.h"

using namespace MathDetail;

// The normal is (c - a) × (b - a), so it points to the side from which a, b, c run clockwise.
// Collinear points return false with a zero normal and plane[3] unwritten.
bool PlaneFromPointsAlt(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c)
{
    vec3_t ca;
    vec3_t ba;
    for (int i = 0; i < 3; ++i) {
        ca[i] = c[i] - a[i];
        ba[i] = b[i] - a[i];
    }
    Cross(ca, ba, plane);
    if (Dot(plane, plane) == 0.0f)
        return false;
    VectorNormalize(plane);
    plane[3] = Dot(plane, a);
    return true;
}

void PlaneLineIntersection(const vec3_t origin, const vec3_t dir, const vec4_t plane, vec3_t out)
{
    const float t = (plane[3] - Dot(plane, origin)) / Dot(plane, dir);
    vec3_t unit;
    Copy(dir, unit);
    VectorNormalize(unit);
    for (int i = 0; i < 3; ++i)
        out[i] = origin[i] + t * unit[i];
}

bool PlanesGetIntersectionPoint(const vec4_t p1, const vec4_t p2, const vec4_t p3, vec3_t out)
{
    out[0] = out[1] = out[2] = 0.0f;
    vec3_t p;
    vec3_t q;
    vec3_t r;
    Copy(p1, p);
    Copy(p2, q);
    Copy(p3, r);
    VectorNormalize(p);
    VectorNormalize(q);
    VectorNormalize(r);
    if (Dot(r, r) == 0.0f)
        return false;

    vec3_t qr;
    vec3_t rp;
    vec3_t pq;
    Cross(q, r, qr);
    Cross(r, p, rp);
    Cross(p, q, pq);
    const float d = Dot(p, qr);
    if (d == 0.0f)
        return false;
    // Cramer's rule: the planes x = 1, y = 2 and z = 3 give d = 1 and the point (1, 2, 3).
    // Parallel normals make d zero and leave out at the origin.
    for (int i = 0; i < 3; ++i)
        out[i] = (p1[3] * qr[i] + p2[3] * rp[i] + p3[3] * pq[i]) / d;
    return true;
}

// Must run again whenever the normal changes. A normal of (-1, 0, -0.5) sets bits 0 and 2, giving
// 5.
void SetPlaneSignbits(cplane_t* plane)
{
    std::uint8_t bits = 0;
    for (int i = 0; i < 3; ++i)
        if (plane->normal[i] < 0.0f)
            bits |= static_cast<std::uint8_t>(1 << i);
    plane->signbits = bits;
}

namespace {

__m128 Load3(const vec3_t v) { return _mm_set_ps(0.0f, v[2], v[1], v[0]); }

float HorizontalSum(__m128 v)
{
    const __m128 pairs = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 1)));
}

} // namespace

// Taking the larger and smaller product per axis finds the far and near corners without signbits.
// Returns 1 in front, 2 behind, 3 across, and 0 for a box lying flat in the plane.
int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const cplane_t* plane)
{
    const __m128 normal = Load3(plane->normal);
    const __m128 atMins = _mm_mul_ps(normal, Load3(mins));
    const __m128 atMaxs = _mm_mul_ps(normal, Load3(maxs));
    const float far = HorizontalSum(_mm_max_ps(atMins, atMaxs));
    const float near = HorizontalSum(_mm_min_ps(atMins, atMaxs));
    int side = 0;
    if (far > plane->dist)
        side = 1;
    if (near < plane->dist)
        side |= 2;
    return side;
}

void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs)
{
    // Two independent tests, not an else, let the first point set both limits of inverted starting
    // bounds.
    for (int i = 0; i < 3; ++i) {
        if (v[i] < mins[i])
            mins[i] = v[i];
        if (v[i] > maxs[i])
            maxs[i] = v[i];
    }
}

void BoundsAdd(vec3_t mins, vec3_t maxs, const vec3_t mins2, const vec3_t maxs2)
{
    for (int i = 0; i < 3; ++i) {
        mins[i] = std::min(mins[i], mins2[i]);
        maxs[i] = std::max(maxs[i], maxs2[i]);
    }
}

// Boxes that merely touch count as intersecting.
bool BoundsIntersect(const vec3_t mins1, const vec3_t maxs1, const vec3_t mins2, const vec3_t maxs2)
{
    for (int i = 0; i < 3; ++i)
        if (mins2[i] > maxs1[i] || mins1[i] > maxs2[i])
            return false;
    return true;
}

// Measured from the origin, not the box centre: mins (-3, 0, 0) and maxs (1, 4, 0) give 5.
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float extent = std::max(std::fabs(mins[i]), std::fabs(maxs[i]));
        sum += extent * extent;
    }
    return std::sqrt(sum);
}

float BoundsMaxExtent(const vec3_t mins, const vec3_t maxs)
{
    float largest = 0.0f;
    for (int i = 0; i < 3; ++i)
        largest = std::max({largest, std::fabs(mins[i]), std::fabs(maxs[i])});
    return largest;
}
