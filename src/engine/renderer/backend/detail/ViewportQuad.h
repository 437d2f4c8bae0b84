#pragma once

#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/records/RendererGlobals.h"

namespace Renderer::detail {

// The screen passes cover the view's viewport in window pixels: a pushed orthographic
// projection over it, popped by the caller.
inline void PushViewportProjection()
{
    const viewParms_t& view = backEnd.viewParms;
    GL_PushMatrix();
    matrix_t projection;
    MatrixOrthogonalProjectionAlt(projection, static_cast<float>(view.viewportX),
        static_cast<float>(view.viewportX + view.viewportWidth), static_cast<float>(view.viewportY),
        static_cast<float>(view.viewportY + view.viewportHeight), -99999.0f, 99999.0f);
    GL_SetProjectionMatrix(projection);
}

inline void DrawViewportQuad(u_ModelViewProjectionMatrix& uniform)
{
    const viewParms_t& view = backEnd.viewParms;
    Tess_InstantQuad(uniform, static_cast<float>(view.viewportX), static_cast<float>(view.viewportY),
        static_cast<float>(view.viewportWidth), static_cast<float>(view.viewportHeight));
}

} // namespace Renderer::detail
