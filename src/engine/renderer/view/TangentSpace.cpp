/*
 * Builds triangle tangent frames and normals, and rescales vectors and planes to unit length. The
 * triangle functions combine edge vectors first and normalise last, so the size of the triangle or
 * of its texture mapping drops out.
 */
#include "engine/renderer/view/TangentSpace.h"

#include "engine/core/math/FastRsqrt.h"
#include "engine/core/math/Vector.h"
#include "engine/renderer/view/detail/Vec3.h"

using namespace Renderer::detail;

void R_CalcTangentSpace(vec3_t tangent, vec3_t binormal, const vec3_t p0, const vec3_t p1, const vec3_t p2,
    const vec2_t st0, const vec2_t st1, const vec2_t st2)
{
    float du1 = st1[0] - st0[0];
    float dv1 = st1[1] - st0[1];
    float du2 = st2[0] - st0[0];
    float dv2 = st2[1] - st0[1];
    // With st1 (-1, 0) and st2 (0, 1) the determinant is -1, so all four differences flip; dv2
    // becomes -1 and the tangent points along -edge1.
    if (dv2 * du1 - du2 * dv1 < 0.0f) {
        du1 = -du1;
        dv1 = -dv1;
        du2 = -du2;
        dv2 = -dv2;
    }
    vec3_t edge1;
    vec3_t edge2;
    Sub3(p1, p0, edge1);
    Sub3(p2, p0, edge2);
    Set3(tangent, dv2 * edge1[0] - dv1 * edge2[0], dv2 * edge1[1] - dv1 * edge2[1], dv2 * edge1[2] - dv1 * edge2[2]);
    Set3(binormal, du1 * edge2[0] - du2 * edge1[0], du1 * edge2[1] - du2 * edge1[1], du1 * edge2[2] - du2 * edge1[2]);
    Normalize3(tangent);
    Normalize3(binormal);
}

void R_CalcNormalForTriangle(vec3_t normal, const vec3_t p0, const vec3_t p1, const vec3_t p2)
{
    vec3_t edge1;
    vec3_t edge2;
    Sub3(p2, p0, edge1);
    Sub3(p1, p0, edge2);
    Cross3(edge1, edge2, normal);
    Normalize3(normal);
}

void VectorNormalizeFast(vec3_t v)
{
    Scale3(v, FastReciprocalSqrt(Dot3(v, v)), v);
}

void UnitizePlane(cplane_t& plane)
{
    // Tested before the root, since a zero normal has no direction to scale to.
    const float lengthSquared = Dot3(plane.normal, plane.normal);
    if (lengthSquared == 0.0f) {
        Set3(plane.normal, 0.0f, 0.0f, 0.0f);
        return;
    }
    const float scale = FastReciprocalSqrt(lengthSquared);
    Scale3(plane.normal, scale, plane.normal);
    // The distance shrinks with the normal so that the plane keeps its points: (0, 0, 2) with 6
    // becomes (0, 0, 1) with 3.
    plane.dist *= scale;
}
