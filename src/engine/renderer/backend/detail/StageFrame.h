#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/world/WorldState.h"

namespace Renderer::detail {

// The frame of reference the stages of the batch are drawn in, as the iterators and the
// renderers read it: an entity's own orientation for its batches, so that its normals, its
// highlights and the lights and fog around it are worked out where it stands; the world's
// otherwise.
struct StageFrame {
    vec3_t origin {0.0f, 0.0f, 0.0f};
    axis_t axis {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    vec3_t viewOrigin {}; // the viewer in this frame
    matrix_t transformMatrix {}; // local to world

    StageFrame()
    {
        const trRefEntity_t* entity = backEnd.currentEntity;
        if (entity && entity != &R_WorldEntity()) {
            const orientationRecord_t& own = backEnd.orientation;
            for (int i = 0; i < 3; ++i) {
                origin[i] = own.origin[i];
                viewOrigin[i] = own.viewOrigin[i];
                for (int j = 0; j < 3; ++j)
                    axis[i][j] = own.axis[i][j];
            }
            MatrixCopy(own.transformMatrix, transformMatrix);
            return;
        }
        for (int i = 0; i < 3; ++i)
            viewOrigin[i] = backEnd.viewParms.orientation.origin[i];
        MatrixIdentity(transformMatrix);
    }
};

// The time of the stage's waveforms and deforms: the view's, less the entity's own start.
inline float StageTime()
{
    const float shaderTime = backEnd.currentEntity ? backEnd.currentEntity->e.shaderTime : 0.0f;
    return backEnd.refdef.timeSeconds - shaderTime;
}

// What a 3-D view's unlit colours are scaled back by, as the map's light factor, which the
// camera pass applies, brightens them again; pictures are drawn after that pass, at their own
// colour.
inline float ViewInverseLightFactor()
{
    return backEnd.projection2D ? 1.0f : R_WorldState().mapInverseLightScale;
}

} // namespace Renderer::detail
