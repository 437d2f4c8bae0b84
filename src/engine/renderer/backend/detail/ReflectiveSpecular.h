#pragma once

#include <cstdio>

#include "engine/core/math/Vector.h"
#include "engine/renderer/backend/detail/StageUniforms.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/world/CubeProbes.h"
#include "engine/sys/GLDebug.h"

namespace Renderer::detail {

// What a glossy stage mirrors: the cube maps of the two probes nearest to the batch and the
// second's share, the white cube for a probe that is missing or was never rendered.
struct NearestProbes {
    image_t* nearest;
    image_t* second;
    float interpolation;
};

// An entity reflects the probes around where it stands, the world those around the viewer.
inline NearestProbes FindNearestProbes()
{
    const trRefEntity_t* entity = backEnd.currentEntity;
    const float* point =
        entity && entity != &R_WorldEntity() ? entity->e.origin : backEnd.viewParms.orientation.origin;
    cubeProbe_t* nearest = nullptr;
    cubeProbe_t* second = nullptr;
    R_FindTwoNearestCubeMaps(point, &nearest, &second);

    NearestProbes probes {builtinImages.whiteCubeImage, builtinImages.whiteCubeImage, 0.0f};
    if (nearest && nearest->cubemap)
        probes.nearest = nearest->cubemap;
    if (nearest && second) {
        if (second->cubemap)
            probes.second = second->cubemap;
        const float nearestDistance = VectorDistance(point, nearest->origin);
        const float secondDistance = VectorDistance(point, second->origin);
        // The second probe lies strictly farther than the nearest, so the sum is never 0.
        probes.interpolation = nearestDistance / (nearestDistance + secondDistance);
        char comment[160];
        std::snprintf(comment, sizeof(comment),
            "cubeProbeNearestDistance = %f, cubeProbeSecondNearestDistance = %f, interpolation = %f\n",
            nearestDistance, secondDistance, probes.interpolation);
        GLimp_LogComment(comment);
    } else if (nearest) {
        GLimp_LogComment("cubeProbeSecondNearest == NULL\n");
    } else {
        GLimp_LogComment("cubeProbeNearest && cubeProbeSecondNearest == NULL\n");
    }
    return probes;
}

// The probes on units 7 and 8 of a light-mapping program.
template <typename Program>
void BindNearestProbes(Program& program)
{
    const NearestProbes probes = FindNearestProbes();
    BindSampler(static_cast<u_EnvironmentMap0&>(program), 7, probes.nearest);
    BindSampler(static_cast<u_EnvironmentMap1&>(program), 8, probes.second);
    program.u_EnvironmentInterpolation::SetValue(probes.interpolation);
}

// Reflective specular needs a specular stage and probes to reflect; the probes' own faces
// (view flag 0x80) are drawn without it, so a probe never reflects what it has not yet captured.
inline bool ReflectsProbes(const shaderStage_t& stage, bool reflectionMapping)
{
    return stage.useSpecularMap && reflectionMapping && !R_CubeProbeList().empty()
        && !(backEnd.refdef.viewFlags & 0x80);
}

} // namespace Renderer::detail
