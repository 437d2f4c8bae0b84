/*
 * Derives the matrices and the local view origin of an entity or a light from its origin and axes.
 * Both public functions fill in the origin and axes, then hand over to one shared helper. The
 * view's own orientation and world matrix must be set up before, as the results are relative to
 * them.
 */
#include "engine/renderer/view/ViewOrientation.h"

#include <cmath>

#include "engine/core/math/Matrix.h"
#include "engine/core/math/Quaternion.h"
#include "engine/renderer/view/detail/Vec3.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/records/ViewParms.h"

using namespace Renderer::detail;

namespace {

// Fills out from its origin and axes, which the caller has set.
void OrientFromAxes(const viewParms_t& view, float scale, orientationRecord_t& out)
{
    // The inverse is made in place on a copy, because the untouched transform is still needed for
    // the model-view product.
    MatrixFromVectors(out.transformMatrix, out.axis[0], out.axis[1], out.axis[2], out.origin);
    MatrixCopy(out.transformMatrix, out.viewMatrix);
    // A scaled entity has no affine inverse of the rotation kind; the general one serves both.
    (void)MatrixInverse(out.viewMatrix);
    // The transform acts first, local to world, and then the view matrix takes world to eye.
    MatrixMultiply(view.world.viewMatrix, out.transformMatrix, out.modelViewMatrix);

    vec3_t delta;
    Sub3(view.orientation.origin, out.origin, delta);
    for (int i = 0; i < 3; ++i)
        out.viewOrigin[i] = Dot3(delta, out.axis[i]) * scale;
}

} // namespace

void R_RotateEntityForViewParms(const refEntity_t& entity, const viewParms_t& view, orientationRecord_t& out)
{
    Set3(out.origin, entity.origin[0], entity.origin[1], entity.origin[2]);
    for (int i = 0; i < 3; ++i)
        Set3(out.axis[i], entity.axis[i][0], entity.axis[i][1], entity.axis[i][2]);

    float scale = 1.0f;
    // Axis 0 alone is measured, so the scale is taken to be uniform; a zero length leaves the
    // factor at 1 and avoids dividing by zero.
    if (entity.axisNotNormalized) {
        const float length = std::sqrt(Dot3(entity.axis[0], entity.axis[0]));
        if (length != 0.0f)
            scale = 1.0f / length;
    }
    OrientFromAxes(view, scale, out);
}

void R_RotateLightForViewParms(const sceneLight_t& light, const viewParms_t& view, orientationRecord_t& out)
{
    Set3(out.origin, light.origin[0], light.origin[1], light.origin[2]);
    QuatToAxis(light.rotation, out.axis);
    OrientFromAxes(view, 1.0f, out);
}
