#pragma once

#include <cmath>

#include "engine/core/math/Matrix.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/sys/GLimp.h"

namespace Renderer::Test {

// The back end's view straight down onto the plane z = 0 from eyeHeight, over the whole window,
// 90° vertically: forward down, left along -x, up along +y, so eye space is world space moved
// down. The world entity is current and the view's matrices are loaded.
inline void SetOverheadView(float eyeHeight, float zNear)
{
    viewParms_t& view = backEnd.viewParms;
    view = {};
    view.orientation.origin[2] = eyeHeight;
    view.orientation.axis[0][2] = -1.0f;
    view.orientation.axis[1][0] = -1.0f;
    view.orientation.axis[2][1] = 1.0f;
    MatrixIdentity(view.world.modelViewMatrix);
    view.world.modelViewMatrix[14] = -eyeHeight;
    MatrixIdentity(view.world.transformMatrix);
    view.world.origin[2] = eyeHeight;
    view.viewportWidth = view.scissorWidth = GLimp_Config().vidWidth;
    view.viewportHeight = view.scissorHeight = GLimp_Config().vidHeight;
    const float aspect = static_cast<float>(view.viewportWidth) / static_cast<float>(view.viewportHeight);
    view.fovY = 90.0f;
    view.fovX = 2.0f * std::atan(aspect) * 180.0f / static_cast<float>(M_PI);
    view.zNear = zNear;
    view.zFar = 2.0f * eyeHeight;
    matrix_t& projection = view.projectionMatrix;
    MatrixIdentity(projection);
    projection[0] = 1.0f / aspect;
    projection[10] = -(view.zFar + view.zNear) / (view.zFar - view.zNear);
    projection[11] = -1.0f;
    projection[14] = -2.0f * view.zFar * view.zNear / (view.zFar - view.zNear);
    projection[15] = 0.0f;

    backEnd.refdef = {};
    backEnd.projection2D = false;
    backEnd.currentEntity = &R_WorldEntity();
    backEnd.orientation = view.world;
    backEnd.currentMainFBO = 0;
    GL_SetProjectionMatrix(projection);
    GL_SetModelViewMatrix(view.world.modelViewMatrix);
}

} // namespace Renderer::Test
