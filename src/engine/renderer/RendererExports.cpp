/*
 * Builds the table of function pointers through which a client drives the renderer, and keeps the
 * client's own table for calls the other way. GetRefAPI is the way in: it empties the static
 * table, checks the version, copies the imports into ri and only then takes a filled table from
 * MakeExports. The client receives a pointer to that static table, so a later successful call
 * returns the same address with refreshed contents. No renderer work starts here; that begins when
 * the client calls BeginRegistration through the table.
 */
#include "engine/renderer/RendererExports.h"

#include "engine/core/log/Log.h"
#include "engine/renderer/font/Fonts.h"
#include "engine/renderer/frontend/RenderFrontEnd.h"
#include "engine/renderer/RendererLifecycle.h"
#include "engine/renderer/backend/detail/BotDebugDraw.h"
#include "engine/renderer/model/ModelQueries.h"
#include "engine/renderer/model/ModelRegistration.h"
#include "engine/renderer/model/ModelTags.h"
#include "engine/renderer/model/Skin.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/Skeleton.h"
#include "engine/renderer/frontend/SceneFrontEnd.h"
#include "engine/renderer/frontend/WorldWalk.h"
#include "engine/renderer/shader/AltShaderTokens.h"
#include "engine/renderer/shader/ClientTextures.h"
#include "engine/renderer/shader/DynamicShaders.h"
#include "engine/renderer/shader/ShaderRemap.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/world/LightSampling.h"
#include "engine/renderer/world/Marks.h"
#include "engine/renderer/world/WorldEntities.h"
#include "engine/renderer/world/WorldLoad.h"

refimport_t ri;

namespace {

// Every assignment needs a matching signature, so changing a renderer function's parameters stops
// the build here. Slots of equal type have no such protection: inPVS and inPVVS could be swapped
// without complaint. A slot left out stays null from its default initializer, and the size
// assertion in the header does not notice.
refexport_t MakeExports()
{
    refexport_t re;
    re.Shutdown = RE_Shutdown;
    re.BeginRegistration = RE_BeginRegistration;
    re.RegisterModel = RE_RegisterModel;
    re.RegisterSkin = RE_RegisterSkin;
    re.RegisterShader = RE_RegisterShader;
    re.RegisterFont = RE_RegisterFont;
    re.UnregisterFont = RE_UnregisterFont;
    re.Glyph = RE_Glyph;
    re.GlyphChar = RE_GlyphChar;
    re.LoadWorld = RE_LoadWorldMap;
    re.SetWorldVisData = RE_SetWorldVisData;
    re.EndRegistration = RE_EndRegistration;

    re.ClearScene = RE_ClearScene;
    re.AddRefEntityToScene = RE_AddRefEntityToScene;
    re.LightForPoint = R_LightForPoint;
    re.AddPolyToScene = RE_AddPolyToSceneSingle;
    re.AddPolysToScene = RE_AddPolysToScene;
    re.AddLightToScene = RE_AddDynamicLightToScene;
    re.AddLightToSceneDefault = RE_AddDynamicLightToSceneDefault;
    re.RenderScene = RE_RenderScene;

    re.SetColor = RE_SetColor;
    re.SetClipRegion = RE_SetClipRegion;
    re.DrawStretchPic = RE_StretchPic;
    re.DrawRotatedPic = RE_DrawRotatedPic;
    re.DrawStretchPicGradient = RE_DrawStretchPicGradient;
    re.Add2dPolys = RE_Add2DPolys;
    re.BeginFrame = RE_BeginFrame;
    re.EndFrame = RE_EndFrame;

    re.MarkFragments = R_MarkFragments;
    re.LerpTag = R_LerpTag;
    re.ModelBounds = R_ModelBounds;
    re.RemapShader = R_RemapShader;
    re.GetEntityToken = R_GetEntityToken;
    re.inPVS = R_InPVS;
    re.inPVVS = R_InPVVS;
    re.LoadDynamicShader = RE_LoadDynamicShader;

    re.Finish = RE_Finish;
    re.TakeVideoFrame = RE_TakeVideoFrame;

    // A lambda without captures converts to a plain function pointer, so these four slots keep the
    // table's signature even where the wrapped function's own differs in a convertible way.
    re.RegisterAnimation = [](const char* name) -> qhandle_t { return RE_RegisterAnimation(name); };
    re.CheckSkeleton = [](refSkeleton_t* skel, qhandle_t model, qhandle_t anim) -> int { return RE_CheckSkeleton(skel, model, anim); };
    re.BuildSkeleton = [](refSkeleton_t* skel, qhandle_t anim, int startFrame, int endFrame, float frac, bool clearOrigin) -> int {
        return RE_BuildSkeleton(skel, anim, startFrame, endFrame, frac, clearOrigin);
    };
    re.BlendSkeleton = [](refSkeleton_t* skel, const refSkeleton_t* blend, float frac) -> int { return RE_BlendSkeleton(skel, blend, frac); };
    re.BoneIndex = R_BoneIndex;
    re.AnimNumFrames = RE_AnimNumFrames;
    re.AnimFrameRate = RE_AnimFrameRate;
    re.RegisterVisTest = RE_RegisterVisTest;
    re.AddVisTestToScene = RE_AddVisTestToScene;
    re.CheckVisibility = RE_CheckVisibility;
    re.UnregisterVisTest = RE_UnregisterVisTest;

    re.SetColorGrading = RE_SetColorGrading;
    re.ScissorEnable = RE_ScissorEnable;
    re.ScissorSet = RE_ScissorSet;
    re.SetAltShaderTokens = R_SetAltShaderTokens;
    re.GetTextureSize = RE_GetTextureSize;
    re.Add2dPolysIndexed = RE_Add2DPolysIndexed;
    re.GenerateTexture = RE_GenerateTexture;
    re.ShaderNameFromHandle = RE_ShaderNameFromHandle;
    re.SetBotDebugDrawCommands = RE_SetBotDebugDrawCommands;
    re.SetMatrixTransform = RE_SetMatrixTransform;
    re.ResetMatrixTransform = RE_ResetMatrixTransform;
    return re;
}

refexport_t exports;

} // namespace

const refexport_t* GetRefAPI(int apiVersion, const refimport_t* imports)
{
    // Emptied before the version check, so after a mismatch a pointer kept from an earlier
    // successful call sees null entries.
    exports = {};
    if (apiVersion != REF_API_VERSION) {
        Log::DefaultLogger().Notice("Mismatched REF_API_VERSION: expected %i, got %i", REF_API_VERSION, apiVersion);
        Log::DefaultLogger().Notice("Couldn't initialize refresh module");
        return nullptr;
    }
    // The struct is copied, so later changes to the client's table go unseen until the next call.
    // imports must not be null here, while a mismatched version returns before reading it.
    ri = *imports;
    exports = MakeExports();
    return &exports;
}
