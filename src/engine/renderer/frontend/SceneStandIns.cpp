#include "engine/renderer/frontend/detail/SceneStandIns.h"

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/sys/GLimp.h"

void R_ToggleSceneBuffers()
{
    // With r_smp but no render thread (its start failed) the back end uses record 0 only.
    if (GLimp_Config().smpActive)
        tr.smpFrame ^= 1;
    else
        tr.smpFrame = 0;
    renderFrameData_t* frame = backEndData.frame[tr.smpFrame];
    frame->numPolys = 0;
    frame->numPolyVerts = 0;
    frame->numPolyIndexes = 0;
    tr.frameEntityCount = 0;
    tr.sceneEntityStart = 0;
}
