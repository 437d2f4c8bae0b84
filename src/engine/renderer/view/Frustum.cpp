/*
 * Derives frustum planes from a clip matrix and finds corners by intersecting three of them. The
 * setup fixes the order left, right, bottom, top, near, far, and the corner functions rely on
 * those indices.
 */
#include "engine/renderer/view/Frustum.h"

#include "engine/core/math/Plane.h"
#include "engine/renderer/view/detail/Vec3.h"
#include "engine/renderer/view/TangentSpace.h"
#include "engine/renderer/records/ViewParms.h"

using namespace Renderer::detail;

namespace {

// Plane 2r + 0 adds row r of m to row 3, plane 2r + 1 subtracts it.
void PlaneFromRows(cplane_t& plane, const matrix_t m, int row, float sign)
{
    // The matrix is column-major, so row r is m[r], m[4 + r], m[8 + r], m[12 + r]. A point is
    // inside when w + x >= 0 and w - x >= 0, and likewise for y and z; these sums are the plane's
    // coefficients.
    Set3(plane.normal, m[3] + sign * m[row], m[7] + sign * m[4 + row], m[11] + sign * m[8 + row]);
    // Negated because a plane is kept as normal · p = dist, with the constant on the other side.
    plane.dist = -(m[15] + sign * m[12 + row]);
    UnitizePlane(plane);
    plane.type = kPlaneNonAxial;
    SetPlaneSignbits(&plane);
}

void Corner(const cplane_t& a, const cplane_t& b, const cplane_t& c, vec3_t out)
{
    const vec4_t pa = {a.normal[0], a.normal[1], a.normal[2], a.dist};
    const vec4_t pb = {b.normal[0], b.normal[1], b.normal[2], b.dist};
    const vec4_t pc = {c.normal[0], c.normal[1], c.normal[2], c.dist};
    // Parallel planes leave the corner at the origin, which is what a caller of a broken
    // frustum gets either way.
    (void)PlanesGetIntersectionPoint(pa, pb, pc, out);
}

void CalcCorners(const cplane_t frustum[6], int cap, vec3_t corners[4])
{
    // 0 is left, 1 right, 2 bottom and 3 top; cap is 4 for near or 5 for far. The corners run
    // around the rectangle, so neighbours in the array share an edge.
    Corner(frustum[0], frustum[3], frustum[cap], corners[0]);
    Corner(frustum[1], frustum[3], frustum[cap], corners[1]);
    Corner(frustum[1], frustum[2], frustum[cap], corners[2]);
    Corner(frustum[0], frustum[2], frustum[cap], corners[3]);
}

} // namespace

void R_SetupFrustumFromMatrix(cplane_t frustum[6], const matrix_t m)
{
    for (int row = 0; row < 3; ++row) {
        PlaneFromRows(frustum[2 * row], m, row, 1.0f);
        PlaneFromRows(frustum[2 * row + 1], m, row, -1.0f);
    }
}

void R_CalcFrustumFarCorners(const cplane_t frustum[6], vec3_t corners[4])
{
    CalcCorners(frustum, 5, corners);
}

void R_CalcFrustumNearCorners(const cplane_t frustum[6], vec3_t corners[4])
{
    CalcCorners(frustum, 4, corners);
}
