#include "engine/renderer/backend/PortalRendering.h"

#include <GL/glew.h>

#include "engine/renderer/backend/FrameCommands.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/ViewRendering.h"
#include "engine/renderer/backend/detail/CommandReport.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/frontend/SortKey.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/GLStateBits.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/sys/GLDebug.h"

// A portal's view may draw only where the stencil holds its own level: Prepare raises the
// portal's visible pixels from the containing view's level L to L + 1 and pushes their depth to
// the far plane, so that the view seen through it draws over them; Finalise draws the portal
// surface back over that view and lowers its pixels to L again.

using Renderer::detail::NextCommand;
using Renderer::detail::RenderCommandKind;
using Renderer::detail::ReportedToNullBackEnd;

namespace {

constexpr GLuint kStencilMask = 255;

enum class Iterator : uint8_t { Portal, Color };

// The portal surface as one batch, under state bits its shader's stages cannot change.
void DrawPortalSurface(const drawSurf_t& surface, uint32_t forcedStateBits, Iterator iterator)
{
    GL_State(forcedStateBits);
    glState.glStateBitsMask = forcedStateBits;
    if (iterator == Iterator::Portal)
        Tess_Begin(Tess_StageIteratorPortal, surface.shader, nullptr, false, -1, 0, false);
    else
        Tess_Begin(Tess_StageIteratorColor, surface.shader, nullptr, false, R_SortKeyLightmap(surface.sort),
            R_SortKeyFog(surface.sort), surface.bspSurface);
    Tess_Surface(reinterpret_cast<SurfaceType*>(surface.surface));
    Tess_End();
    glState.glStateBitsMask = 0;
}

// The scene and view the portal belongs to, and the portal's entity as the current one.
void BeginPortalCommand(const PreparePortalCommand& command, const char* comment)
{
    GLimp_LogComment(comment);
    backEnd.refdef = command.refdef;
    backEnd.viewParms = command.viewParms;
    RB_SetViewport();
    trRefEntity_t* entity = command.surface->entity;
    backEnd.currentEntity = entity;
    if (entity == &R_WorldEntity())
        backEnd.orientation = backEnd.viewParms.world;
    else
        RB_SetupEntityOrientation(*entity);
    GL_SetModelViewMatrix(backEnd.orientation.modelViewMatrix);
}

} // namespace

bool Tess_PortalSurfaceToCPU(const drawSurf_t& surface)
{
    R_BindNullVBO();
    Tess_MapVBOs(true);
    // With tangents: the front end tells the portal's sides apart by the packed normals.
    Tess_Begin(Tess_StageIteratorNoDraw, surface.shader, nullptr, false, -1, 0, false);
    Tess_Surface(reinterpret_cast<SurfaceType*>(surface.surface));
    return glState.currentVBO == nullptr;
}

const RenderCommand* PreparePortalCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::PreparePortal))
        return NextCommand(this);
    BeginPortalCommand(*this, "--- PreparePortalCommand::ExecuteSelf ---\n");
    const int level = viewParms.portalLevel;
    if (level == 0) {
        glEnable(GL_STENCIL_TEST);
        glStencilMask(kStencilMask);
    }

    glStencilFunc(GL_EQUAL, level, kStencilMask);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    DrawPortalSurface(*surface, GLS_COLORMASK_BITS, Iterator::Portal);

    glDepthRange(1.0, 1.0);
    glStencilFunc(GL_EQUAL, level + 1, kStencilMask);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    DrawPortalSurface(*surface, GLS_COLORMASK_BITS | GLS_DEPTHMASK_TRUE | GLS_DEPTHFUNC_ALWAYS, Iterator::Portal);
    glDepthRange(0.0, 1.0);
    return NextCommand(this);
}

const RenderCommand* FinalisePortalCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::FinalisePortal))
        return NextCommand(this);
    BeginPortalCommand(*this, "--- FinalisePortalCommand::ExecuteSelf ---\n");
    const int level = viewParms.portalLevel;

    // The shader's own blending shows, over the view behind it, with the surface's depth.
    glStencilFunc(GL_EQUAL, level + 1, kStencilMask);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    DrawPortalSurface(*surface, GLS_DEPTHMASK_TRUE | GLS_DEPTHFUNC_ALWAYS, Iterator::Color);

    glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
    DrawPortalSurface(*surface, GLS_COLORMASK_BITS | GLS_DEPTHFUNC_ALWAYS, Iterator::Portal);

    glStencilFunc(GL_EQUAL, level, kStencilMask);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    if (level == 0)
        glDisable(GL_STENCIL_TEST);
    return NextCommand(this);
}
