/*
 * Collects what the cgame adds to a scene in the current frame record and turns each rendered
 * scene into queued back-end commands. The counts in tr run on through the frame, and a matching
 * start marks where the current scene begins, so a scene is the slice between the two.
 * R_ToggleSceneBuffers picks the record and zeroes the counts, so it comes before a frame's first
 * add. The add calls append, RE_RenderScene checks the view, takes the slices and builds the view,
 * and RE_ClearScene then moves the starts up to the counts.
 */
#include "engine/renderer/frontend/SceneFrontEnd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/Plane.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/frontend/CubeMapBuild.h"
#include "engine/renderer/frontend/ViewFrontEnd.h"
#include "engine/renderer/frontend/WorldMaterialGeneration.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/renderer/view/ViewSetup.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/CubeProbes.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLimp.h"

namespace {

// This and the next two are bits of the scene's viewFlags.
constexpr int kNoWorldModel = 0x1;
constexpr int kSkyBoxView = 0x8;
constexpr int kCubeProbeFace = 0x80;
// Bits of the flags given to RE_AddDynamicLightToScene, a separate set: 0x1 here is unrelated to
// kNoWorldModel.
constexpr int kLightInverted = 0x1;
constexpr int kLightRestricted = 0x2;

// The record the front end is filling. A reference kept across R_ToggleSceneBuffers may name the
// other record, so fetch it anew after a toggle.
renderFrameData_t& CurrentFrame()
{
    return *backEndData.frame[tr.smpFrame];
}

// For cvars that are already registered: the lookup's result is dereferenced directly.
const LegacyCvar& Legacy(const char* name)
{
    return *Cvar_FindVar(name);
}

bool IsPositive(float value)
{
    return value > 0.0f; // false for NaN too
}

// The light's level of detail and volume are worked out from these: an infinite or NaN one
// would make them undefined.
bool IsLightFinite(const float* origin, float radius, float intensity, float r, float g, float b)
{
    for (float value : {origin[0], origin[1], origin[2], radius, intensity, r, g, b}) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// A restricted light lights the entities added after it up to the next light of its scene.
void CloseLastLightRange()
{
    // With no light in this scene yet, the last one in the array belongs to an earlier scene,
    // whose range must stay as it is.
    if (tr.frameLightCount <= tr.sceneLightStart)
        return;
    // Indices are relative to the scene. With the scene starting at entity 10 and a light added at
    // count 12, first is 2; three more entities make the count 15 and last 15 - 1 - 10 = 4. With
    // none added, last is 1, below first: an empty range.
    sceneLight_t& last = CurrentFrame().lights[tr.frameLightCount - 1];
    if (last.entityRangeFirst >= 0)
        last.entityRangeLast = tr.frameEntityCount - 1 - tr.sceneEntityStart;
}

// The first fog volume whose bounds touch the polygon's, 0 for none.
int PolygonFog(const polyVert_t* verts, int numVerts)
{
    // Index 0 stands for no fog and is counted in numFogs, so a count of 1 means the world has no
    // volume to test.
    const bspWorld_t* world = R_WorldState().world;
    if (!world || world->numFogs <= 1)
        return 0;
    // Inside out, so that the first vertex sets both corners.
    vec3_t bounds[2] = {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (int i = 0; i < numVerts; ++i)
        AddPointToBounds(verts[i].xyz, bounds[0], bounds[1]);
    for (int fog = 1; fog < world->numFogs; ++fog) {
        if (BoundsIntersect(bounds[0], bounds[1], world->fogs[fog].bounds[0], world->fogs[fog].bounds[1]))
            return fog;
    }
    return 0;
}

// A handle is its slot plus 1, which leaves 0 free to mean no test.
bool IsVisTestHandle(qhandle_t handle)
{
    return handle >= 1 && handle <= kMaxVisTests;
}

// Returning early leaves both the mask and the changed flag alone, so the caller clears the flag
// first.
void CopyAreaMask(const refdef_t& scene)
{
    if (scene.viewFlags & kNoWorldModel)
        return;
    // A sky-box view keeps the mask of the view that found the sky.
    const bspWorld_t* world = R_WorldState().world;
    if ((scene.viewFlags & kSkyBoxView) && world && world->numSkyNodes > 0)
        return;
    // Compared before the copy below, which would make the two equal. The old mask is the one left
    // by an earlier scene.
    tr.refdef.areaMaskChanged = std::memcmp(tr.refdef.areaMask, scene.areaMask, sizeof(scene.areaMask)) != 0;
    std::memcpy(tr.refdef.areaMask, scene.areaMask, sizeof(scene.areaMask));
}

void SetViewParms(const refdef_t& scene)
{
    viewParms_t& parms = tr.viewParms;
    parms = {};
    // Chooses how y is turned into a viewport that counts from the bottom. In a window 1080 high,
    // a view at y 20 and 480 high gets 1080 - (20 + 480) = 580; drawn from the top it gets -20.
    const bool fromTop = tr.refdef.captureBuffer || (scene.viewFlags & kCubeProbeFace);
    parms.viewportX = parms.scissorX = scene.x;
    // The cgame's numbers: worked out in 64 bits, so that no sum wraps.
    const int64_t y = fromTop ? -int64_t {scene.y} : int64_t {GLimp_Config().vidHeight} - (int64_t {scene.y} + scene.height);
    // Clamped since the 64-bit result may not fit an int: a y of -2147483648 negates to 2147483648
    // and is stored as 2147483647.
    parms.viewportY = parms.scissorY = static_cast<int>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    parms.viewportWidth = parms.scissorWidth = scene.width;
    parms.viewportHeight = parms.scissorHeight = scene.height;
    // Summed as floats, so that adding a large width or height cannot overflow an int.
    const float left = static_cast<float>(parms.viewportX);
    const float bottom = static_cast<float>(parms.viewportY);
    const float right = left + static_cast<float>(parms.viewportWidth);
    const float top = bottom + static_cast<float>(parms.viewportHeight);
    // Counter-clockwise from the lower left; each becomes a point with z 0 and w 1.
    const float corners[4][2] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
    for (int i = 0; i < 4; ++i) {
        parms.viewportCorners[i][0] = corners[i][0];
        parms.viewportCorners[i][1] = corners[i][1];
        parms.viewportCorners[i][2] = 0.0f;
        parms.viewportCorners[i][3] = 1.0f;
    }
    parms.fovX = scene.fovX;
    parms.fovY = scene.fovY;
    std::memcpy(parms.orientation.origin, scene.viewOrigin, sizeof(parms.orientation.origin));
    std::memcpy(parms.orientation.axis, scene.viewAxis, sizeof(parms.orientation.axis));
    std::memcpy(parms.pvsOrigin, scene.viewOrigin, sizeof(parms.pvsOrigin));
    std::memcpy(parms.colorGradingWeights, scene.colorGradingWeights, sizeof(parms.colorGradingWeights));
}

// Points the refdef at the current scene's share of each frame array.
void TakeSceneArrays()
{
    renderFrameData_t& frame = CurrentFrame();
    trRefdef_t& refdef = tr.refdef;
    // Keeps a missing array null instead of offsetting a null pointer.
    auto slice = [](auto* array, int start) { return array ? array + start : nullptr; };
    refdef.numEntities = tr.frameEntityCount - tr.sceneEntityStart;
    refdef.entities = slice(frame.entities, tr.sceneEntityStart);
    refdef.numLights = tr.frameLightCount - tr.sceneLightStart;
    refdef.lights = slice(frame.lights, tr.sceneLightStart);
    refdef.numPolys = frame.numPolys - tr.scenePolyStart;
    refdef.polys = slice(frame.polys, tr.scenePolyStart);
    refdef.numVisTests = tr.frameVisTestCount - tr.sceneVisTestStart;
    refdef.visTests = frame.visTestResults + tr.sceneVisTestStart;
    // The view has not been built yet: surfaces, interactions and tiled lights are counted from 0
    // as R_RenderView adds them.
    refdef.numDrawSurfaces = 0;
    refdef.drawSurfaces = slice(frame.drawSurfaces, tr.sceneDrawSurfStart);
    refdef.numInteractions = 0;
    refdef.interactions = slice(frame.interactions, tr.sceneInteractionStart);
    refdef.numTiledLights = 0;
}

// r_showCubeProbeFace: after the view, the face it names (probe = face / 6) drawn as the probe
// captured it. The face's own view is flagged as a probe's and shows nothing more.
void ShowCubeProbeFace(const refdef_t& scene)
{
    // A negative value shows nothing. Face 13 is probe 13 / 6 = 2 and side 13 - 6 * 2 = 1.
    const int face = r_showCubeProbeFace.Get();
    const std::vector<cubeProbe_t*>& probes = R_CubeProbeList();
    if (face < 0 || probes.empty() || !Cvar_VariableIntegerValueOr("r_reflectionMapping", 0)
        || (scene.viewFlags & kCubeProbeFace))
        return;
    const int probe = face / 6;
    if (probe >= static_cast<int>(probes.size())) {
        Log::DefaultLogger().Warn("Cube probe face out of range! (%i/%i)", probe, static_cast<int>(probes.size()));
        return;
    }
    refdef_t view = R_CubeProbeFaceView(probes[probe]->origin, face - 6 * probe, r_cubeProbeSize.Get());
    view.timeMs = scene.timeMs;
    // Graded as the view is: without the view's fourth weight, an ungraded view (0, 0, 0, 1)
    // would show the face black.
    std::copy(scene.colorGradingWeights, scene.colorGradingWeights + 4, view.colorGradingWeights);
    R_SyncRenderThread();
    // Comes back through R_RenderScene, where the probe flag stops a further round. The caller has
    // just cleared the scene, so this view holds no entities, lights or polygons of its own.
    RE_RenderScene(&view);
    if (GLimp_Config2().hasMaterialSystem)
        RE_RenderScene(&view);
}

// Queues, in this order, the clear, the light setup if it is on, the view and the post-process.
// The caller has already checked the view's origin, axes and fields of view.
void R_RenderScene(const refdef_t& scene)
{
    const int start = ri.Milliseconds();
    // Tested before anything in tr is changed or queued; only a view flagged as having no world
    // may go on without one.
    if (!R_WorldState().world && !(scene.viewFlags & kNoWorldModel))
        Sys::Drop("R_RenderScene: NULL worldmodel");

    // Filled field by field and not reset as a whole: the old area mask is still needed for the
    // comparison, and SetViewParms reads the capture buffer already set here.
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
    // Restarts the numbering, so that the first view of each scene is view 0.
    tr.viewCountInFrame = -1;
    TakeSceneArrays();

    SetViewParms(scene);
    // Generation hands the pending commands to the back end: before this scene's are queued.
    if (GLimp_Config2().hasMaterialSystem && !materialSystem.generatedWorldCommandBuffer
        && !materialSystem.worldRefused && R_WorldState().world)
        R_GenerateWorldMaterials();
    (void)R_QueueCommand<ClearBufferCommand>(tr.refdef, tr.viewParms);
    // Stays null when this lighting pass is off. The command carries its own copy of the refdef,
    // in which numTiledLights is still 0 at this point.
    SetupLightsCommand* setupLights = nullptr;
    if (GLimp_Config2().realtimeLighting && r_realtimeLightingRenderer.Get() == 1)
        setupLights = R_QueueCommand<SetupLightsCommand>(tr.refdef);
    // Read after the lights command is queued, so that a hand-over made to fit that command in is
    // not mistaken for one that took it away.
    const uint64_t list = R_IssuedCommandLists();
    // An empty viewport skips only the view: the clear and the post-process are still queued.
    if (scene.width >= 1 && scene.height >= 1)
        R_RenderView(tr.viewParms);
    // The lights go to the back end ahead of the view's depth pass, which lists them per tile,
    // but the view counts the ones the tiled pass draws only as it builds its lights. A list
    // handed over meanwhile took the command with it: its memory is the next list's.
    if (setupLights && R_IssuedCommandLists() == list)
        setupLights->refdef.numTiledLights = tr.refdef.numTiledLights;
    (void)R_QueueCommand<RenderPostProcessCommand>(tr.refdef, tr.viewParms);

    // The next scene writes behind this one's surfaces and interactions, which queued commands
    // still refer to. RE_ClearScene leaves these two starts alone, so they are moved here.
    tr.sceneDrawSurfStart += refdef.numDrawSurfaces;
    tr.sceneInteractionStart += refdef.numInteractions;
    RE_ClearScene();
    // Added before the probe face is shown, because that nested scene adds its own time.
    tr.frontEndMsec += ri.Milliseconds() - start;
    // Last, since the nested scene overwrites tr.refdef and the counts read above.
    ShowCubeProbeFace(scene);
}

} // namespace

void R_ToggleSceneBuffers()
{
    // With r_smp but no render thread (its start failed) the back end uses record 0 only.
    if (GLimp_Config().smpActive)
        tr.smpFrame ^= 1;
    else
        tr.smpFrame = 0;
    // The record's command list was emptied when it was last issued.
    renderFrameData_t* frame = backEndData.frame[tr.smpFrame];
    // Reset after the switch because the polygon counts live in the record: doing it sooner would
    // clear those of the frame just handed over.
    frame->numPolys = 0;
    frame->numPolyVerts = 0;
    frame->numPolyIndexes = 0;
    // These counts live in tr, not in the record, so one set serves both records.
    tr.frameEntityCount = tr.sceneEntityStart = 0;
    tr.frameLightCount = tr.sceneLightStart = 0;
    tr.scenePolyStart = 0;
    tr.frameVisTestCount = tr.sceneVisTestStart = 0;
    tr.sceneDrawSurfStart = tr.sceneInteractionStart = 0;
}

// Erases nothing: only the starts move, and the entries stay in place for commands already queued.
// Their slots are not reused until the counts restart with the next frame.
void RE_ClearScene()
{
    tr.sceneEntityStart = tr.frameEntityCount;
    tr.sceneLightStart = tr.frameLightCount;
    tr.scenePolyStart = CurrentFrame().numPolys;
    tr.sceneVisTestStart = tr.frameVisTestCount;
}

void RE_AddRefEntityToScene(const refEntity_t* entity)
{
    if (!tr.registered)
        return;
    renderFrameData_t& frame = CurrentFrame();
    // Comes before the type check, so once the frame is full even a bad type is ignored without a
    // drop.
    if (!frame.entities || tr.frameEntityCount >= kMaxRefEntities)
        return;
    // Only the upper end is checked here; a negative type is stored and refused later, when the
    // view adds its entities.
    if (entity->reType > 2)
        Sys::Drop("RE_AddRefEntityToScene: bad reType %s", std::to_string(entity->reType));
    trRefEntity_t& added = frame.entities[tr.frameEntityCount];
    added.e = *entity;
    // The slot may hold a flag from an earlier frame, which would pass for this entity's lighting
    // being done.
    added.lightingDone = false;
    ++tr.frameEntityCount;
}

void RE_AddDynamicLightToScene(
    const float* origin, float radius, float intensity, float r, float g, float b, qhandle_t, int flags)
{
    if (!GLimp_Config2().realtimeLighting || !r_drawDynamicLights.Get() || !tr.registered)
        return;
    // Done before the checks below, so that a light refused by them still ends the previous range,
    // and before the count grows, as it looks up the last light by that count.
    CloseLastLightRange();
    if (!IsLightFinite(origin, radius, intensity, r, g, b)) {
        // Remembers the frame of the last warning, so a bad light added many times a frame does
        // not flood the log.
        static int warnedFrame = -1;
        if (warnedFrame != tr.frameCount) {
            warnedFrame = tr.frameCount;
            Log::DefaultLogger().Warn("RE_AddDynamicLightToScene: light dropped, its origin, colour, radius or "
                                      "intensity is not finite");
        }
        return;
    }
    // A full light array refuses the light silently, as does a radius or intensity of 0.
    if (tr.frameLightCount >= kMaxRefLights || !IsPositive(radius) || !IsPositive(intensity))
        return;

    sceneLight_t& light = CurrentFrame().lights[tr.frameLightCount++];
    light = {};
    light.rlType = 0;
    light.attenuationShader = 0;
    std::copy(origin, origin + 3, light.origin);
    // With the other parts zeroed above, this is the identity quaternion.
    light.rotation[3] = 1.0f;
    // Only renderer 1 multiplies the colours by the loaded map's factor; otherwise they are stored
    // as given.
    const float scale = r_realtimeLightingRenderer.Get() == 1 ? R_WorldState().mapInverseLightScale : 1.0f;
    light.color[0] = r * scale;
    light.color[1] = g * scale;
    light.color[2] = b * scale;
    light.radius = radius;
    light.inverted = (flags & kLightInverted) != 0;
    // An inverted light is never marked shadowless, whatever the cvar says.
    light.shadowless = !light.inverted && Legacy("r_realtimeLightingCastShadows").intValue == 0;
    // A first index of -1 marks a light without restriction, which CloseLastLightRange then leaves
    // alone.
    light.entityRangeFirst = light.entityRangeLast = -1;
    if (flags & kLightRestricted) {
        // The index, within the scene, that the next added entity will get: entities already in
        // the scene stay outside the range.
        light.entityRangeFirst = tr.frameEntityCount - tr.sceneEntityStart;
        light.entityRangeLast = 0;
    }
    light.additive = true;
    // The intensity is above 0 here, so the sign alone tells an inverted light from a normal one.
    light.scale = light.inverted ? -intensity : intensity;
}

void RE_AddDynamicLightToSceneDefault(const float* origin, float radius, float r, float g, float b)
{
    // Goes through the same checks, so an r_lightScale of 0 adds no light.
    RE_AddDynamicLightToScene(origin, radius, Legacy("r_lightScale").floatValue, r, g, b, 0, 0);
}

void RE_AddPolysToScene(qhandle_t shader, int numVerts, const polyVert_t* verts, int count)
{
    if (!tr.registered || !Legacy("r_drawpolies").intValue)
        return;
    if (!shader) {
        Log::DefaultLogger().Warn("RE_AddPolyToScene: NULL poly shader");
        return;
    }
    if (count <= 0 || numVerts < 0)
        return;
    renderFrameData_t& frame = CurrentFrame();
    // The cgame's counts: their sums are taken in 64 bits so that no product wraps.
    const int64_t maxPolys = Legacy("r_maxpolys").intValue;
    const int64_t maxPolyVerts = Legacy("r_maxpolyverts").intValue;
    for (int i = 0; i < count; ++i) {
        // Polygons stored before the limit is met stay in the scene. The vertex total must remain
        // below the limit: with 100 allowed and 96 used, a triangle is taken and a quad is
        // refused.
        if (frame.numPolyVerts + static_cast<int64_t>(numVerts) >= maxPolyVerts || frame.numPolys >= maxPolys) {
            Log::DefaultLogger().Debug("RE_AddPolyToScene: r_max_polys or r_max_polyverts reached");
            return;
        }
        // The vertices are copied into the frame record, so the caller may reuse its array once
        // the call returns.
        polyVert_t* copy = frame.polyVerts + frame.numPolyVerts;
        // A polygon without vertices may come with no array at all.
        if (numVerts > 0)
            std::memcpy(copy, verts + static_cast<int64_t>(i) * numVerts, sizeof(polyVert_t) * static_cast<size_t>(numVerts));
        srfPoly_t& poly = frame.polys[frame.numPolys++];
        poly.surfaceType = static_cast<int>(SurfaceType::Poly);
        poly.hShader = shader;
        poly.numVerts = numVerts;
        poly.verts = copy;
        // Worked out for each polygon on its own, so those of one call may lie in different fogs.
        poly.fogIndex = PolygonFog(copy, numVerts);
        frame.numPolyVerts += numVerts;
    }
}

void RE_AddPolyToSceneSingle(qhandle_t shader, int numVerts, const polyVert_t* verts)
{
    RE_AddPolysToScene(shader, numVerts, verts, 1);
}

qhandle_t RE_RegisterVisTest()
{
    // The count equals the number of slots marked in use, so below the limit the search that
    // follows is sure to find a free one.
    if (tr.numVisTests >= kMaxVisTests) {
        Log::DefaultLogger().Warn("RE_RegisterVisTest - MAX_VISTESTS hit");
        return 0;
    }
    const auto* free = std::find(tr.visTestInUse.begin(), tr.visTestInUse.end(), false);
    const int slot = static_cast<int>(free - tr.visTestInUse.begin());
    // Clears the last result of a former holder, so a new test reads 0 until it has a result of
    // its own.
    tr.visTests[slot] = {};
    tr.visTestInUse[slot] = true;
    ++tr.numVisTests;
    return slot + 1;
}

void RE_AddVisTestToScene(qhandle_t handle, const float* position, float depthAdjust, float halfSize)
{
    if (tr.frameVisTestCount >= kMaxVisTests) {
        Log::DefaultLogger().Warn("RE_AddVisTestToScene - MAX_VISTESTS hit");
        return;
    }
    if (!IsVisTestHandle(handle))
        return;
    const int slot = handle - 1;
    trGlobals_t::VisTest& test = tr.visTests[slot];
    renderFrameData_t& frame = CurrentFrame();
    // Entries are taken in the order of the calls, not by slot, so a test added twice in a frame
    // uses two of them.
    visTestResult_t& queued = frame.visTestResults[tr.frameVisTestCount++];
    queued.slot = slot;
    std::copy(position, position + 3, queued.position);
    queued.depthAdjust = depthAdjust;
    queued.halfSize = halfSize;
    // Starts from the last known result, so the entry has a value before the back end answers.
    queued.result = test.lastResult;
    // Kept in the test as well as in the entry, so that a test moved since can be told from one
    // that stayed put when the result arrives.
    std::copy(position, position + 3, test.position);
    test.depthAdjust = depthAdjust;
    test.halfSize = halfSize;
    frame.numVisTestResults = tr.frameVisTestCount;
}

// Returns the stored result at once, without waiting for the query of the current frame.
float RE_CheckVisibility(qhandle_t handle)
{
    return IsVisTestHandle(handle) ? tr.visTests[handle - 1].lastResult : 0.0f;
}

void RE_UnregisterVisTest(qhandle_t handle)
{
    // Releasing a slot twice would bring the count below the number in use, and RE_RegisterVisTest
    // relies on the two agreeing.
    if (!IsVisTestHandle(handle) || !tr.visTestInUse[handle - 1])
        return;
    tr.visTestInUse[handle - 1] = false;
    --tr.numVisTests;
}

void RE_RenderScene(const refdef_t* scene)
{
    if (!tr.registered)
        return;
    GLimp_LogComment("====== RE_RenderScene =====\n");
    // Returns without clearing: what was added stays in the current scene until it is rendered or
    // cleared.
    if (Legacy("r_norefresh").intValue)
        return;
    if (!R_IsViewUsable(scene->viewOrigin, scene->viewAxis, scene->fovX, scene->fovY)) {
        Log::DefaultLogger().Warn("RE_RenderScene: view skipped, its origin, axes or fields of view are unusable");
        // Drops what was added for the skipped view, which would otherwise show up in the frame's
        // next scene.
        RE_ClearScene();
        return;
    }
    R_RenderScene(*scene);
}
