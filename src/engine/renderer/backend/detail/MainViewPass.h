#pragma once

#include "engine/renderer/backend/FrameCommands.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/GLStateBits.h"
#include "engine/renderer/records/RendererGlobals.h"

namespace Renderer::detail {

// A 3-D pass of the current view into the main framebuffer, depth writes on so that its
// clears reach the depth buffer too.
inline void BeginMainViewPass()
{
    R_BindFBO(rendererFBOs.mainFBO[backEnd.currentMainFBO]);
    backEnd.projection2D = false;
    RB_SetViewport();
    GL_State(GLS_DEPTHMASK_TRUE);
}

} // namespace Renderer::detail
