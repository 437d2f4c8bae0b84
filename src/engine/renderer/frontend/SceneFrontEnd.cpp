#include "engine/renderer/frontend/SceneFrontEnd.h"

#include <cstring>
#include <string>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr int kNoWorldModel = 0x1;
constexpr int kSkyBoxView = 0x8;
constexpr int kCubeProbeFace = 0x80;

renderFrameData_t& CurrentFrame()
{
    return *backEndData.frame[tr.smpFrame];
}

// FIXME: the view front end's stand-in: it counts the view and hands it to the back end;
// marking leaves, surfaces, lights and portals come with the view code.
void R_RenderView()
{
    ++tr.viewCountInFrame;
    ++tr.viewCount;
    ++tr.pc.views;
    R_EnqueueDrawView(tr.viewCountInFrame);
}

void CopyAreaMask(const refdef_t& scene)
{
    if (scene.viewFlags & kNoWorldModel)
        return;
    // A sky-box view keeps the mask of the view that found the sky.
    const bspWorld_t* world = R_WorldState().world;
    if ((scene.viewFlags & kSkyBoxView) && world && world->numSkyNodes > 0)
        return;
    tr.refdef.areaMaskChanged = std::memcmp(tr.refdef.areaMask, scene.areaMask, sizeof(scene.areaMask)) != 0;
    std::memcpy(tr.refdef.areaMask, scene.areaMask, sizeof(scene.areaMask));
}

void SetViewParms(const refdef_t& scene)
{
    viewParms_t& parms = tr.viewParms;
    parms = {};
    const bool fromTop = (scene.viewFlags & kCubeProbeFace) != 0;
    parms.viewportX = parms.scissorX = scene.x;
    parms.viewportY = parms.scissorY = fromTop ? -scene.y : GLimp_Config().vidHeight - (scene.y + scene.height);
    parms.viewportWidth = parms.scissorWidth = scene.width;
    parms.viewportHeight = parms.scissorHeight = scene.height;
    parms.fovX = scene.fovX;
    parms.fovY = scene.fovY;
    std::memcpy(parms.orientation.origin, scene.viewOrigin, sizeof(parms.orientation.origin));
    std::memcpy(parms.orientation.axis, scene.viewAxis, sizeof(parms.orientation.axis));
    std::memcpy(parms.pvsOrigin, scene.viewOrigin, sizeof(parms.pvsOrigin));
    std::memcpy(parms.colorGradingWeights, scene.colorGradingWeights, sizeof(parms.colorGradingWeights));
}

void R_RenderScene(const refdef_t& scene)
{
    const int start = ri.Milliseconds();
    if (!R_WorldState().world && !(scene.viewFlags & kNoWorldModel))
        Sys::Drop("R_RenderScene: NULL worldmodel");

    trRefdef_t& refdef = tr.refdef;
    refdef.x = scene.x;
    refdef.y = scene.y;
    refdef.width = scene.width;
    refdef.height = scene.height;
    refdef.fovX = scene.fovX;
    refdef.fovY = scene.fovY;
    std::memcpy(refdef.viewOrigin, scene.viewOrigin, sizeof(refdef.viewOrigin));
    std::memcpy(refdef.viewAxis, scene.viewAxis, sizeof(refdef.viewAxis));
    std::memcpy(refdef.motionBlurVector, scene.motionBlurVector, sizeof(refdef.motionBlurVector));
    refdef.timeMs = scene.timeMs;
    refdef.viewFlags = scene.viewFlags;
    refdef.areaMaskChanged = false;
    CopyAreaMask(scene);
    refdef.timeSeconds = static_cast<float>(scene.timeMs) * 0.001f;
    ++tr.frameSceneNum;
    tr.viewCountInFrame = -1;

    refdef.numEntities = tr.frameEntityCount - tr.sceneEntityStart;
    refdef.entities = CurrentFrame().entities ? CurrentFrame().entities + tr.sceneEntityStart : nullptr;

    SetViewParms(scene);
    (void)R_QueueCommand<ClearBufferCommand>(tr.refdef, tr.viewParms);
    if (scene.width >= 1 && scene.height >= 1)
        R_RenderView();
    (void)R_QueueCommand<RenderPostProcessCommand>(tr.refdef, tr.viewParms);

    RE_ClearScene();
    tr.frontEndMsec += ri.Milliseconds() - start;
}

} // namespace

void RE_ClearScene()
{
    tr.sceneEntityStart = tr.frameEntityCount;
}

void RE_AddRefEntityToScene(const refEntity_t* entity)
{
    if (!tr.registered)
        return;
    renderFrameData_t& frame = CurrentFrame();
    if (!frame.entities || tr.frameEntityCount >= kMaxRefEntities)
        return;
    if (entity->reType > 2)
        Sys::Drop("RE_AddRefEntityToScene: bad reType %s", std::to_string(entity->reType));
    trRefEntity_t& added = frame.entities[tr.frameEntityCount];
    added.e = *entity;
    added.lightingDone = false;
    ++tr.frameEntityCount;
}

void RE_RenderScene(const refdef_t* scene)
{
    if (!tr.registered)
        return;
    GLimp_LogComment("====== RE_RenderScene =====\n");
    if (Cvar_FindVar("r_norefresh")->intValue)
        return;
    R_RenderScene(*scene);
}
