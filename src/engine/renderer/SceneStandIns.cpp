/*
 * Chooses the frame data to fill next and empties its polygon counts; the other functions do
 * nothing.
 */
#include "engine/renderer/detail/SceneStandIns.h"

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/RendererGlobals.h"

void RE_ClearScene() { }

void R_ToggleSceneBuffers()
{
    // With r_smp on, the index alternates between 0 and 1.
    if (Cvar_FindVar("r_smp")->intValue)
        tr.smpFrame ^= 1;
    else
        tr.smpFrame = 0;
    renderFrameData_t* frame = backEndData.frame[tr.smpFrame];
    frame->numPolys = 0;
    frame->numPolyVerts = 0;
    frame->numPolyIndexes = 0;
}

void R_InitSkins() { }


void R_InitAnimations() { }

void R_SkinList_f() { }

void R_Modellist_f() { }

void R_AnimationList_f() { }

void R_BuildCubeMaps() { }
