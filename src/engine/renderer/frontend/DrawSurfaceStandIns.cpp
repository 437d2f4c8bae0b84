/*
 * Gives the draw-surface and entity entry points reduced bodies: an append fills a plain record
 * until the frame's array is full, without key, companion or warning, while sorting and adding
 * entities do nothing.
 */
#include "engine/renderer/frontend/detail/DrawSurfaceStandIns.h"

#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/view/DrawSurface.h"

void R_AppendDrawSurface(int* surface, shader_t* shader, int, int, bool bspSurface)
{
    trRefdef_t& refdef = tr.refdef;
    if (tr.sceneDrawSurfStart + refdef.numDrawSurfaces >= kMaxDrawSurfaces)
        return;
    drawSurf_t& added = refdef.drawSurfaces[refdef.numDrawSurfaces++];
    added = {};
    added.entity = tr.currentEntity;
    added.surface = surface;
    added.shader = shader;
    added.bspSurface = bspSurface;
}

void R_SortDrawSurfaces() { }

void R_AddEntitySurfaces() { }
