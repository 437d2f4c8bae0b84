/*
 * Projects points and spheres for a view. R_TransformModelToClip yields the clip coordinates that
 * R_TransformClipToWindow divides by w and maps to the viewport; R_ProjectedSphereSize needs only
 * the view's orientation and projection matrix.
 */
#include "engine/renderer/view/Projection.h"

#include <algorithm>
#include <cmath>

#include "engine/core/math/Matrix.h"
#include "engine/renderer/view/detail/Vec3.h"
#include "engine/renderer/records/ViewParms.h"

using namespace Renderer::detail;

float R_ProjectedSphereSize(const viewParms_t& view, float radius, const vec3_t point)
{
    const float* forward = view.orientation.axis[0];
    const float distance = Dot3(forward, point) - Dot3(forward, view.orientation.origin);
    // The negated test also turns a NaN distance into 0.
    if (!(distance > 0.0f))
        return 0.0f;
    const float* p = view.projectionMatrix;
    const float r = std::fabs(radius);
    // Projects the eye-space point (0, r, -distance, 1), keeping just y and w; with p[5] 1 and
    // p[11] -1, radius 10 at distance 100 gives 10 / 100.
    const float y = p[5] * r - p[9] * distance + p[13];
    const float w = p[7] * r - p[11] * distance + p[15];
    return std::min(y / w, 1.0f);
}

void R_TransformModelToClip(const vec3_t point, const matrix_t modelView, const matrix_t projection, vec4_t eye, vec4_t clip)
{
    const vec4_t local = {point[0], point[1], point[2], 1.0f};
    MatrixTransform4(modelView, local, eye);
    MatrixTransform4(projection, eye, clip);
}

namespace {

float RoundPixel(float value)
{
    // The sum is taken in double: in float, 0.49999997 + 0.5 would round up to 1.
    return static_cast<float>(std::trunc(static_cast<double>(value) + 0.5));
}

} // namespace

void R_TransformClipToWindow(const vec4_t clip, const viewParms_t& view, vec4_t normalized, vec4_t window)
{
    normalized[0] = clip[0] / clip[3];
    normalized[1] = clip[1] / clip[3];
    // Maps z from -w..w to 0..1; w must not be 0.
    normalized[2] = (clip[2] + clip[3]) * 0.5f / clip[3];
    normalized[3] = 1.0f;

    window[0] = RoundPixel(static_cast<float>(view.viewportX) + static_cast<float>(view.viewportWidth) * 0.5f * (normalized[0] + 1.0f));
    window[1] = RoundPixel(static_cast<float>(view.viewportY) + static_cast<float>(view.viewportHeight) * 0.5f * (normalized[1] + 1.0f));
    window[2] = normalized[2];
    window[3] = 1.0f;
}
