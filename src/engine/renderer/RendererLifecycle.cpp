/*
 * Starts the renderer, restarts its GLSL programs and tears it down again. RE_BeginRegistration
 * runs R_Init, which clears the global records, registers settings and commands, opens GL,
 * allocates the frame records and then starts the subsystems one by one. Only after that is
 * tr.registered set, and RE_Shutdown uses this flag to decide whether there are GL objects to
 * release. A shutdown may keep the window, its context and the GLSL programs for the next start.
 * Some steps go through the StartCalls table, whose entries can be replaced.
 */
#include "engine/renderer/RendererLifecycle.h"

#include <GL/glew.h>
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/backend/MaterialWorldHooks.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/program/GLSLDeformShaders.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/GfxInfo.h"
#include "engine/renderer/gl/OpenGLStart.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/records/RenderListStart.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/detail/FreeTypeStart.h"
#include "engine/renderer/font/Fonts.h"
#include "engine/renderer/gl/detail/OpenGLStartCalls.h"
#include "engine/renderer/detail/RendererInit.h"
#include "engine/renderer/backend/PortalRendering.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/detail/BotDebugDraw.h"
#include "engine/renderer/frontend/CubeMapBuild.h"
#include "engine/renderer/frontend/PortalViews.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/frontend/SceneFrontEnd.h"
#include "engine/renderer/frontend/ViewFrontEnd.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/ListImages.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/model/ListModels.h"
#include "engine/renderer/model/ListSkins.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/Skin.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/shader/ListShaders.h"
#include "engine/renderer/shader/ShaderExpCmd.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/video/Cinematic.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/ConfigLogger.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/RenderThread.h"
#include "engine/sys/VidModes.h"

namespace {

using Renderer::detail::StartCalls;

// These two modes are the ones SetEffectiveLightMode accepts while cheats are off.
constexpr int kVertexLightMode = 1;
constexpr int kLightMapMode = 3;
// Vertex attributes the back end may have enabled.
constexpr GLuint kVertexAttributes = 7;

// In the order of Renderer::detail::kCommandNames.
const std::array<void (*)(), Renderer::detail::kCommandNames.size()> kCommandFunctions { R_ImageList_f,
    R_ShaderList_f, R_ShaderExpCmd, R_ListSkinsCmd, R_ListModelsCmd, R_ListModesCmd, R_ListAnimationsCmd, R_ListFBOsCmd,
    R_ListVBOsCmd, R_GfxInfoCmd, R_BuildCubeMaps, GLSL_RestartCmd };

// The variable must already be registered, since the found record is read without a test. Callers
// in this file therefore run after R_RegisterSettings.
int LegacyInt(const char* name)
{
    return Cvar_FindVar(name)->intValue;
}

// A record's interactions lie beside the hunk, made once for the process and kept across
// restarts: at 32 MB a record they would take a quarter of the smallest hunk, and the pages
// that no frame writes are never committed.
interaction_t* InteractionRing(int index)
{
    static std::unique_ptr<interaction_t[]> rings[2];
    // Made on first request, so the second ring does not exist until a start with r_smp asks for
    // it. A restart gets the same memory back with its old contents, and index must be 0 or 1.
    if (!rings[index])
        rings[index] = std::make_unique_for_overwrite<interaction_t[]>(kMaxInteractions);
    return rings[index].get();
}

// Apart from the interactions, everything is taken from the hunk and nothing here or in
// RE_Shutdown gives it back. The record is valid until the hunk is cleared, and the next R_Init
// then replaces the pointers in backEndData.
renderFrameData_t* AllocateFrameData(int index)
{
    auto* frame = static_cast<renderFrameData_t*>(ri.Hunk_Alloc(sizeof(renderFrameData_t), 0));
    frame->entities
        = static_cast<trRefEntity_t*>(ri.Hunk_Alloc(static_cast<int>(sizeof(trRefEntity_t)) * kMaxRefEntities, 0));
    frame->lights = static_cast<sceneLight_t*>(ri.Hunk_Alloc(static_cast<int>(sizeof(sceneLight_t)) * kMaxRefLights, 0));
    frame->drawSurfaces
        = static_cast<drawSurf_t*>(ri.Hunk_Alloc(static_cast<int>(sizeof(drawSurf_t)) * kMaxDrawSurfaces, 0));
    frame->interactions = InteractionRing(index);
    // Read once per start, so a change to either setting takes effect at the next one. With 600
    // and 3000 the record gets 600 polygons, 3000 vertices and 3000 indexes.
    int maxPolys = LegacyInt("r_maxpolys");
    int maxPolyVerts = LegacyInt("r_maxpolyverts");
    frame->polys = static_cast<srfPoly_t*>(ri.Hunk_Alloc(static_cast<int>(sizeof(srfPoly_t)) * maxPolys, 0));
    frame->polyVerts
        = static_cast<polyVert_t*>(ri.Hunk_Alloc(static_cast<int>(sizeof(polyVert_t)) * maxPolyVerts, 0));
    // Sized by the vertex limit, so there is room for one index per vertex.
    frame->polyIndexes = static_cast<int*>(ri.Hunk_Alloc(static_cast<int>(sizeof(int)) * maxPolyVerts, 0));
    return frame;
}

void InitVisTests()
{
    tr.visTestInUse = {};
    tr.numVisTests = 0;
    // Two query names per slot, which needs a live GL context. The old names must have been
    // deleted before this, because R_Init has already overwritten backEnd and with it the only
    // record of them here.
    for (visTestQueries_t& queries : backEnd.visTestQueries) {
        glGenQueries(2, queries.query);
        queries.running = false;
    }
}

void ShutdownVisTests()
{
    for (visTestQueries_t& queries : backEnd.visTestQueries) {
        // Names of zero mean the slot never received queries, or was emptied by an earlier pass.
        if (queries.query[0] || queries.query[1])
            glDeleteQueries(2, queries.query);
        // Clearing the slot keeps a later pass from deleting names that GL may have given to
        // something else by then.
        queries = {};
    }
}

// The order matters: records are cleared before anything is stored in them, settings are
// registered before they are read, and GL is up before the steps that create GL objects. On
// failure the console commands stay added; RE_Shutdown removes them even though the renderer is
// not registered.
bool R_Init()
{
    Log::DefaultLogger().Debug("----- R_Init -----");
    tr = {};
    backEnd = {};
    tess = {};
    // Has to follow the clearing of tr, which holds these tables and would lose them.
    Renderer::detail::InitTables();
    R_InstallSyncRenderThread();
    R_SetPortalTessellation({Tess_PortalSurfaceToCPU, Tess_Reset});
    R_SetBotDebugReplay(R_ReplayBotDebugDraw);
    R_RegisterSettings();
    // Names and functions are paired by index. The array takes its length from the names, so a
    // name added without a function would leave a null pointer at the end. data() is passed as a C
    // string, so each name must be null-terminated.
    for (size_t i = 0; i < kCommandFunctions.size(); ++i)
        ri.Cmd_AddCommand(Renderer::detail::kCommandNames[i].data(), kCommandFunctions[i]);

    if (!R_InitOpenGL())
        return false;

    Renderer::detail::SetEffectiveLightMode();

    backEndData.frame[0] = AllocateFrameData(0);
    // Without r_smp the second record is null, so code that switches between the two must not
    // assume that both exist.
    backEndData.frame[1] = LegacyInt("r_smp") ? AllocateFrameData(1) : nullptr;
    R_ToggleSceneBuffers();

    // Textures get GL's names on a live context; a start whose GL steps are recorded
    // stand-ins (the tests of its order) counts them instead.
    const bool live = SDL_GL_GetCurrentContext() != nullptr;
    R_SetTextureNameSource(live ? TextureNameSource::GlGenTextures : TextureNameSource::Counter);
    R_InitImages();
    R_InitFBOs();
    R_InitVBOs();
    R_InstallMaterialWorldHooks();
    renderListStart = [] { materialSystem.updateDynamicSurfaces = true; };
    R_InitShaders();
    // Copied from the shader table, so it can only be taken once R_InitShaders has run.
    tr.defaultShader = R_ShaderTable().defaultShader;
    R_InitSkins();
    R_InitWorldState();
    R_InitModels();
    R_InitAnimations();
    R_InitFreeType();
    // The library is null when FreeType failed to start; the renderer carries on without it.
    R_SetFontLibrary(R_FreeTypeLibrary());

    InitVisTests();
    if (!GLimp_Config().smpActive)
        GL_CHECK_ERRORS();
    R_GfxInfoCmd();
    Log::DefaultLogger().Debug("----- finished R_Init -----");
    return true;
}

} // namespace

void Renderer::detail::InitTables()
{
    for (int j = 0; j < kFuncTableSize; ++j) {
        // The index becomes degrees and then radians. Entry 256 stands at about 90.09 degrees,
        // where the sine is just under 1.
        float degrees = static_cast<float>(j) * 0.35190615f;
        tr.sinTable[j] = std::sin(static_cast<float>(degrees * 0.017453292519943295));
        tr.squareTable[j] = j < kFuncTableSize / 2 ? 1.0f : -1.0f;
        // Runs from 0 up to just under 1, so the inverse table starts at 1 and never quite reaches
        // 0.
        tr.sawToothTable[j] = static_cast<float>(j) / kFuncTableSize;
        tr.inverseSawToothTable[j] = 1.0f - tr.sawToothTable[j];
        // Later entries are derived from earlier ones, so j must ascend. Entry 300 is 1 - 44/256 =
        // 0.828125 on the falling side, and entry 600 is -88/256 = -0.34375 in the mirrored half.
        if (j < 256)
            tr.triangleTable[j] = static_cast<float>(j) / 256.0f;
        else if (j < 512)
            tr.triangleTable[j] = 1.0f - tr.triangleTable[j - 256];
        else
            tr.triangleTable[j] = -tr.triangleTable[j - 512];
    }
    for (int k = 0; k < 256; ++k)
        tr.sqrtTable[k] = std::sqrt(static_cast<float>(k) / 255.0f);

    // rand() × 255 overflows an int: the products are taken in double.
    constexpr double kRandRange = 2147483648.0;
    // A fixed seed gives the same noise at each start with the same C library. It also resets the
    // process-wide rand() sequence, and the two draws per turn must keep their order for the
    // tables to stay the same.
    std::srand(1001);
    for (int i = 0; i < kNoiseSize; ++i) {
        tr.noiseTable[i] = static_cast<float>(std::rand() / kRandRange * 2.0 - 1.0);
        // With a RAND_MAX of 2147483647, a draw of 1073741824 gives 127.5 and is cut to 127; the
        // largest draw gives 254, so 255 does not occur.
        tr.noisePerm[i] = static_cast<uint8_t>(static_cast<int>(std::rand() * 255.0 / kRandRange) & 0xff);
    }
}

void Renderer::detail::SetEffectiveLightMode()
{
    int mode = r_lightMode.Get();
    // With cheats off, a setting of 2 becomes 3, and the correction is written back so that the
    // setting agrees with the mode chosen here.
    if (!Cvar::CheatsAllowed() && mode != kVertexLightMode && mode != kLightMapMode) {
        mode = kLightMapMode;
        r_lightMode.Set(kLightMapMode);
        Cvar::Latch(r_lightMode);
    }
    bool debugView = false;
    for (const char* name : { "r_showNormalMaps", "r_showMaterialMaps", "r_showLightMaps", "r_showDeluxeMaps" })
        debugView = debugView || LegacyInt(name) != 0;
    // The map views win over the vertex colour view when both are on. Only tr.lightMode is
    // overridden: r_lightMode may say 3 while vertex colours run the renderer in mode 1.
    if (debugView)
        mode = kLightMapMode;
    else if (r_showVertexColors.Get())
        mode = kVertexLightMode;
    tr.lightMode = mode;
}

// Needs an RE_Shutdown between two calls: R_Init overwrites the global records, and the GL names
// in them would be lost undeleted.
bool RE_BeginRegistration(glconfig_t* config, glconfig2_t* config2)
{
    if (!R_Init())
        return false;
    *config = GLimp_Config();
    // Member by member: the client's strings are copies of their own.
    *config2 = GLimp_Config2();

    R_SyncRenderThread();
    tr.visIndex = 0;
    // No real cluster index is negative, so -1 cannot be mistaken for a cluster already visited.
    for (int& cluster : tr.visClusters)
        cluster = -1;
    tr.flareFreeList = nullptr;
    for (flare_t& flare : tr.flares) {
        // Clearing comes first because it also wipes next. Each flare is pushed on the front, so
        // the list ends up running from the last array element to the first.
        flare = {};
        flare.next = tr.flareFreeList;
        tr.flareFreeList = &flare;
    }
    tr.activeFlares = nullptr;
    RE_ClearScene();
    // Set last, because from here on RE_Shutdown will release the images, buffers and queries made
    // above.
    tr.registered = true;
    return true;
}

void RE_EndRegistration()
{
    R_SyncRenderThread();
    // Only the value 1 builds here; 0 and 2 leave the queue alone.
    if (r_lazyShaders.Get() == 1) {
        R_SyncRenderThread();
        StartCalls().buildQueuedPrograms();
    }
}

void RE_Shutdown(bool destroyWindow)
{
    Log::DefaultLogger().Debug("RE_Shutdown( destroyWindow = %i )", destroyWindow ? 1 : 0);
    // The pointer is null until the client's table has been taken over. Removal does not depend on
    // tr.registered, so it also cleans up after a failed start.
    if (ri.Cmd_RemoveCommand) {
        for (std::string_view name : Renderer::detail::kCommandNames)
            ri.Cmd_RemoveCommand(name.data());
    }

    // The calls below need a GL context and started subsystems. A renderer that never started, or
    // was already shut down, skips them.
    if (tr.registered) {
        R_SyncRenderThread();
        for (GLuint attribute = 0; attribute < kVertexAttributes; ++attribute)
            glDisableVertexAttribArray(attribute);
        // A kept window keeps its context and glState for the next start, so the record must agree
        // with the arrays just disabled.
        glState.vertexAttribsState = 0;
        R_ShutdownImages();
        // Its buffers are unmapped before their names go.
        materialSystem.Reset();
        R_ShutdownVBOs();
        R_ShutdownFBOs();
        ShutdownVisTests();
    }

    // The faces go before the library that made them.
    R_ShutdownFonts();
    // The font code lets go of the library before it is closed, so it is not left holding a dead
    // handle.
    R_SetFontLibrary(nullptr);
    R_DoneFreeType();
    CIN_CloseAllVideos();

    if (destroyWindow) {
        // Programs and the vertex array are GL objects, so they go while the context still exists.
        StartCalls().shutdownGPUShaders();
        R_DeleteDefaultVertexArray();
        GLimp::ConfigLogger().Debug("Shutting down OpenGL subsystem");
        if (ri.IN_Shutdown)
            ri.IN_Shutdown();
        // The thread is stopped before its window goes, and smpActive is read before the
        // configuration is cleared below.
        if (GLimp_Config().smpActive) {
            Log::DefaultLogger().Notice("Destroying renderer thread...");
            GLimp_ShutdownRenderThread();
        }
        GLimp_DestroyWindow();
        StartCalls().quitVideo();
        GLimp_Config() = {};
        GLimp_Config2() = {};
        // The cached state described a context that is now gone; a new one must not inherit it.
        glState = {};
    }

    // Cleared even when the window is kept, so a second call skips the GL part.
    tr.registered = false;
}

void R_ListModesCmd()
{
    for (size_t mode = 0; mode < kVidModes.size(); ++mode)
        Cmd::CmdBase::Print("Mode %-2d: %s", static_cast<int>(mode), kVidModes[mode].description);
}

void GLSL_RestartCmd()
{
    // Waits for the render thread, which could otherwise still be drawing with the programs about
    // to go.
    R_SyncRenderThread();
    StartCalls().shutdownGPUShaders();
    StartCalls().initGPUShaders();
    ShaderTable& table = R_ShaderTable();
    for (int i = 0; i < table.numShaders; ++i) {
        shader_t* shader = table.shaders[i];
        // The test for an empty stage list comes first, since element 0 may only be read when
        // there is one. Index 0 in the first stage marks a shader without a deform program.
        if (shader->stageList == shader->stageEnd || shader->stageList[0].deformProgramIndex == 0)
            continue;
        // The old index belonged to the stopped set of programs. One lookup serves the whole
        // shader, as its stages share the same deforms.
        int index = GLSL_GetDeformShaderIndex(shader->deformSlots, shader->deformCount);
        for (shaderStage_t* stage = shader->stageList; stage != shader->stageEnd; ++stage)
            stage->deformProgramIndex = index;
    }
}
