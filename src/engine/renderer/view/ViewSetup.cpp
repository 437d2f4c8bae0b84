/*
 * Computes the matrices and planes of a view from its origin, axes and fields of view, storing the
 * results in the view record. Later steps read what earlier ones stored: the unprojection needs
 * the world view matrix and the projection, and the shadow splits need the side planes and the
 * near and far distances.
 */
#include "engine/renderer/view/ViewSetup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Plane.h"
#include "engine/renderer/records/ViewParms.h"
#include "engine/renderer/view/detail/Vec3.h"

using namespace Renderer::detail;

namespace {

// Forward to -Z, left to -X, up to +Y, column by column.
constexpr matrix_t kFlipToGL = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

float DegreesToRadians(float degrees)
{
    return degrees * static_cast<float>(M_PI / 180.0);
}

// The signbits are derived from the normal, so they are refreshed whenever a plane is written. The
// normal is stored as given and must already be unit length for dist to be a true distance.
void SetPlane(cplane_t& plane, const vec3_t normal, const vec3_t point)
{
    Set3(plane.normal, normal[0], normal[1], normal[2]);
    plane.dist = Dot3(normal, point);
    plane.type = kPlaneNonAxial;
    SetPlaneSignbits(&plane);
}

// The plane through the view origin + forward × distance, facing along forward × sign.
void SetDepthPlane(cplane_t& plane, const viewParms_t& view, float distance, float sign)
{
    const float* forward = view.orientation.axis[0];
    vec3_t normal;
    Scale3(forward, sign, normal);
    vec3_t point;
    MulAdd3(view.orientation.origin, distance, forward, point);
    SetPlane(plane, normal, point);
}

} // namespace

void R_SetupViewOrientation(viewParms_t& view)
{
    orientationRecord_t& world = view.world;
    world = {};
    Set3(world.axis[0], 1, 0, 0);
    Set3(world.axis[1], 0, 1, 0);
    Set3(world.axis[2], 0, 0, 1);
    Set3(world.viewOrigin, view.orientation.origin[0], view.orientation.origin[1], view.orientation.origin[2]);
    MatrixIdentity(world.transformMatrix);

    matrix_t viewer;
    MatrixFromVectors(viewer, view.orientation.axis[0], view.orientation.axis[1], view.orientation.axis[2],
        view.orientation.origin);
    matrix_t inverse;
    MatrixAffineInverse(viewer, inverse);
    // The inverse acts first: a point 5 units ahead of the viewer becomes (5, 0, 0) in the
    // viewer's frame, and the flip turns that into (0, 0, -5).
    MatrixMultiply(kFlipToGL, inverse, world.viewMatrix);
    MatrixCopy(world.viewMatrix, world.modelViewMatrix);
}

float R_FarthestVisBoundsCorner(const viewParms_t& view)
{
    float farthest = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        vec3_t delta;
        // Bits 0, 1 and 2 of the corner number pick the lower or upper bound of x, y and z; corner
        // 6 takes lower x, upper y and upper z.
        for (int axis = 0; axis < 3; ++axis)
            delta[axis] = view.visBounds[(corner >> axis) & 1][axis] - view.orientation.origin[axis];
        farthest = std::max(farthest, Dot3(delta, delta));
    }
    return std::sqrt(farthest);
}

void R_SetupViewProjection(viewParms_t& view, float zNear, float zFar)
{
    view.zNear = zNear;
    view.zFar = zFar;
    matrix_t& m = view.projectionMatrix;
    std::memset(m, 0, sizeof(matrix_t));
    m[0] = 1.0f / std::tan(DegreesToRadians(view.fovX * 0.5f));
    m[5] = 1.0f / std::tan(DegreesToRadians(view.fovY * 0.5f));
    m[11] = -1.0f;
    if (zFar > 0.0f) {
        // With 3 and 3000, eye depth -3 lands on -1 after the divide by w and -3000 lands on 1.
        m[10] = -(zFar + zNear) / (zFar - zNear);
        m[14] = -2.0f * zFar * zNear / (zFar - zNear);
        return;
    }
    // The limit of the terms above as zFar grows: the near plane still maps to -1, and depth
    // approaches 1 without reaching it.
    m[10] = -1.0f;
    m[14] = -2.0f * zNear;
}

void R_SetupViewFrustum(viewParms_t& view, float zNear)
{
    const float* forward = view.orientation.axis[0];
    const float* left = view.orientation.axis[1];
    const float* up = view.orientation.axis[2];
    cplane_t* frustum = view.frustums[0];
    const float halfX = DegreesToRadians(view.fovX * 0.5f);
    const float halfY = DegreesToRadians(view.fovY * 0.5f);
    // Sine and cosine keep the normals unit length, given unit, perpendicular axes. A field of
    // view of 90 gives 0.7071 for both, a plane 45 degrees off forward.
    const float sides[4][2] = {{std::sin(halfX), std::cos(halfX)}, {std::sin(halfX), -std::cos(halfX)},
        {std::sin(halfY), std::cos(halfY)}, {std::sin(halfY), -std::cos(halfY)}};
    for (int i = 0; i < 4; ++i) {
        const float* across = i < 2 ? left : up;
        vec3_t normal;
        Scale3(forward, sides[i][0], normal);
        MulAdd3(normal, sides[i][1], across, normal);
        SetPlane(frustum[i], normal, view.orientation.origin);
    }
    SetDepthPlane(frustum[4], view, zNear, 1.0f);
}

void R_SetupUnprojection(viewParms_t& view, int windowWidth, int windowHeight)
{
    matrix_t& m = view.unprojectionMatrix;
    MatrixMultiply(view.projectionMatrix, view.world.viewMatrix, m);
    (void)MatrixInverse(m);
    // Applied after the inversion, these act on the window point before it, scale first: (320,
    // 240, 0.5) in a 640 by 480 window becomes (1, 1, 1), then (0, 0, 0), the centre of clip
    // space.
    MatrixTranslate(m, -1.0f, -1.0f, -1.0f);
    MatrixScale(m, 2.0f / static_cast<float>(windowWidth), 2.0f / static_cast<float>(windowHeight), 2.0f);
}

void R_SetupShadowSplits(viewParms_t& view, int splits, float weight)
{
    // The ratio f / n below needs a positive near and a finite, positive far distance.
    const float n = view.zNear;
    const float f = view.zFar;
    // One round more than there are splits, because the last split needs a far plane but has no
    // successor.
    for (int i = 1; i <= splits + 1; ++i) {
        const float fraction = static_cast<float>(i) / static_cast<float>(splits + 1);
        // For 3 to 3000, two splits and weight 0.9, i = 1 gives 0.9 × 30 × 1.005 + 0.1 × 1002 =
        // 127.335.
        const float d = weight * n * std::pow(f / n, fraction) * 1.005f + (1.0f - weight) * (n + (f - n) * fraction);
        SetDepthPlane(view.frustums[i - 1][5], view, d, -1.0f);
        if (i > splits)
            break;
        view.shadowSplitDistances[i] = d;
        cplane_t* split = view.frustums[i];
        std::copy(view.frustums[0], view.frustums[0] + 4, split);
        // Starting slightly before the previous split's end makes the two overlap, so no gap opens
        // between them.
        SetDepthPlane(split[4], view, d * 0.995f, 1.0f);
    }
}

void R_MotionBlurToEye(const viewParms_t& view, const vec3_t world, vec3_t eye)
{
    const matrix_t& m = view.world.viewMatrix;
    vec3_t rotated;
    // The vector is a direction, so the matrix's translation is left out.
    for (int row = 0; row < 3; ++row)
        rotated[row] = m[row] * world[0] + m[4 + row] * world[1] + m[8 + row] * world[2];
    Set3(eye, rotated[0], rotated[1], -rotated[2]);
}

bool R_IsViewUsable(const vec3_t origin, const axis_t axis, float fovX, float fovY)
{
    auto finite = [](const float* values, int count) {
        return std::all_of(values, values + count, [](float value) { return std::isfinite(value); });
    };
    // NaN fails both comparisons, so it is refused here without a separate test.
    auto inRange = [](float fov) { return fov > 0.0f && fov < 180.0f; };
    return finite(origin, 3) && finite(axis[0], 9) && inRange(fovX) && inRange(fovY);
}
