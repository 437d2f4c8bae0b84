/*
 * Runs the renderer's GLSL start, world-load step and shutdown. The start picks where the texts
 * come from, then makes each program that the settings and hardware features call for. Each one
 * passes through a single template that prepares it, hands ownership to the shared shader manager
 * and only then sets its global reference. A ShaderException during an external start clears
 * everything and repeats the work with the built-in texts; the same exception from those is fatal.
 * The render thread is synchronised before GL objects are made or deleted.
 */
#include "engine/renderer/program/GLSLPrograms.h"

#include <memory>
#include <string>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/MD5.h"
#include "engine/renderer/program/GLSLDeformShaders.h"
#include "engine/renderer/program/GLSLFeatures.h"
#include "engine/renderer/program/GLSLHeaders.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

namespace {

// The last resort: no other source is left to try, so a ShaderException becomes a fatal error here
// instead of reaching the caller.
void CreateBuiltInShaders()
{
    try {
        GLSL_CreateGPUShaders();
    } catch (const ShaderException& error) {
        Sys::Error("Built-in shaders failed: %s", error.what());
    }
}

// Waits for the render thread, which may hold the context, before GL objects are made.
void SyncForGLObjects()
{
    R_SyncRenderThread();
    if (!GLimp_Config().smpActive)
        GL_CHECK_ERRORS();
}

// The value is cut to an integer before the test, so 0.5 becomes 0 and reads as off, while 1 and
// -1 both read as on.
bool LegacyOn(const char* name, float defaultValue)
{
    return static_cast<int>(Cvar_VariableValueOr(name, defaultValue)) != 0;
}

// Every program starts the same way; the deform shader without steps must be index 0 before
// any program can need it.
template <typename Program>
void Create(Program*& reference)
{
    GLShaderManager& manager = GLSL_ShaderManager();
    // True for the first program of a run and again after GLSL_ShutdownGPUShaders, which empties
    // the list and restarts the indices at 0.
    if (manager.deformShaders.empty())
        (void)GLSL_GetDeformShaderIndex(nullptr, 0);
    auto program = std::make_unique<Program>();
    // Set once the list owns it: a program whose texts fail to load is freed here and must
    // leave no reference behind.
    Program* created = program.get();
    manager.InitShader(*program);
    // The move leaves the local pointer null, which is why the raw pointer was taken earlier. From
    // here the manager owns the program, and the reference is valid only until the manager is
    // cleared.
    manager.Add(std::move(program));
    reference = created;
}

} // namespace

void GLSL_InitGPUShaders()
{
    if (shaderpath.Get().empty()) {
        GLSL_SetShaderKind(ShaderKind::BuiltIn);
        CreateBuiltInShaders();
        return;
    }

    GLSL_SetShaderKind(ShaderKind::External);
    Log::DefaultLogger().Warn("Loading external shaders.");
    try {
        // With r_lazyShaders at 0 this call also builds every queued program, so a build that
        // throws ShaderException falls back just as a text that cannot be loaded does.
        GLSL_CreateGPUShaders();
        // The build at map load has passed already.
        if (r_lazyShaders.Get() == 1 && R_WorldState().world)
            GLSL_BuildQueuedPrograms();
        Log::DefaultLogger().Warn("External shaders in use.");
        return;
    } catch (const ShaderException& error) {
        Log::DefaultLogger().Warn("External shaders failed: %s", error.what());
        Log::DefaultLogger().Warn("Attempting to use built in shaders instead.");
    }
    // Without this the built-in set would join the programs and deform shaders made from the
    // external texts, and a later build would compile both.
    GLSL_ShutdownGPUShaders();
    // The kind has to change before the second attempt, because GLSL_LoadShaderText chooses its
    // source from it on each call.
    GLSL_SetShaderKind(ShaderKind::BuiltIn);
    CreateBuiltInShaders();
    Log::DefaultLogger().Warn("Now using built-in shaders because external shaders failed.");
}

// A throw part way leaves the programs made so far in the manager. The caller has to clear them
// before trying again, as GLSL_InitGPUShaders does.
void GLSL_CreateGPUShaders()
{
    GLShaderManager& manager = GLSL_ShaderManager();
    SyncForGLObjects();

    const glconfig_t& config = GLimp_Config();
    std::string driver = std::string(config.rendererText) + config.versionText;
    // The renderer and version strings are joined and hashed, so a change in either one changes
    // the input of the checksum. It is set before any program of this start is prepared or built.
    manager.driverVersionHash = Com_BlockChecksum(driver.data(), static_cast<int>(driver.size()));
    manager.shaderCacheInvalid = false;

    GLSL_InitFeatureFlags();
    GLSL_BuildHeaders();

    const glconfig2_t& features = GLimp_Config2();
    const bool materials = features.hasMaterialSystem;

    Create(gl_generic2DShader);
    Create(gl_genericShader);
    Create(gl_lightMappingShader);
    if (materials) {
        Create(gl_genericMaterialShader);
        Create(gl_lightMappingMaterialShader);
        Create(gl_clearSurfacesShader);
        Create(gl_processSurfacesShader);
        Create(gl_depthReductionShader);
    }
    // A restart inside a map: the world's programs come back right away.
    if (R_WorldState().world)
        GLSL_InitWorldShaders();

    if (features.realtimeLighting) {
        // projXYZ is made unconditionally only for 0. For 1 it joins the three tile programs just
        // when shadow mapping is on, and for other values, such as 2, shadow mapping again decides
        // and no other lighting program is made.
        switch (r_realtimeLightingRenderer.Get()) {
        case 0:
            Create(gl_forwardLighting_projXYZShader);
            Create(gl_forwardLighting_omniXYZShader);
            Create(gl_forwardLighting_directionalSunShader);
            break;
        case 1:
            Create(gl_depthtile1Shader);
            Create(gl_depthtile2Shader);
            Create(gl_lighttileShader);
            if (features.shadowMapping)
                Create(gl_forwardLighting_projXYZShader);
            break;
        default:
            if (features.shadowMapping)
                Create(gl_forwardLighting_projXYZShader);
            break;
        }
    }
    if (LegacyOn("r_reflectionMapping", 0.0f)) {
        Create(gl_reflectionShader);
        if (materials)
            Create(gl_reflectionMaterialShader);
    }
    // A program skipped by a setting gets no reference from this start, so code that uses such a
    // reference must depend on the same condition. That holds for each optional program in this
    // function.
    if (!r_fastsky.Get()) {
        Create(gl_skyboxShader);
        if (materials)
            Create(gl_skyboxMaterialShader);
    }
    Create(gl_fogBrume3Shader);
    if (materials)
        Create(gl_fogBrume3MaterialShader);
    Create(gl_fogGlobalShader);
    if (LegacyOn("r_heatHaze", 1.0f)) {
        Create(gl_heatHazeShader);
        if (materials)
            Create(gl_heatHazeMaterialShader);
    }
    if (features.bloom) {
        Create(gl_screenShader);
        if (materials)
            Create(gl_screenMaterialShader);
        Create(gl_contrastShader);
    }
    // Read once because it decides two things: the liquid programs below, and the portal program
    // even when portals are off. With r_noportals 1 and r_liquidMapping 1 the portal program is
    // still created.
    const bool liquids = LegacyOn("r_liquidMapping", 0.0f);
    if (!LegacyOn("r_noportals", 0.0f) || liquids)
        Create(gl_portalShader);
    Create(gl_cameraEffectsShader);
    // Bloom and shadow mapping share the blur pair. One joint test creates it once, where a Create
    // in each feature's own block would add it to the manager twice.
    if (features.bloom || features.shadowMapping) {
        Create(gl_blurXShader);
        Create(gl_blurYShader);
    }
    if (features.shadowMapping) {
        Create(gl_shadowFillShader);
        Create(gl_debugShadowMapShader);
    }
    if (liquids) {
        Create(gl_liquidShader);
        if (materials)
            Create(gl_liquidMaterialShader);
    }
    if (features.motionBlur)
        Create(gl_motionblurShader);
    if (LegacyOn("r_ssao", 0.0f)) {
        if (features.hasTextureGather)
            Create(gl_ssaoShader);
        else
            Log::DefaultLogger().Warn("SSAO not used because GL_ARB_texture_gather is not available.");
    }
    if (LegacyOn("r_FXAA", 0.0f))
        Create(gl_fxaaShader);

    // Any value but 0 leaves the programs unbuilt when this function returns. A ShaderException
    // from the build passes to the caller like one from preparation.
    if (r_lazyShaders.Get() == 0)
        manager.BuildAll();
}

void GLSL_InitWorldShaders()
{
    SyncForGLObjects();
    // Set before the culling program is created, so that the define for the current world is in
    // place when that program is prepared.
    GLSL_Headers().GLWorldHeader.Set(GLSL_GenMaxSurfaceCommandsDefine());
    if (GLimp_Config2().hasMaterialSystem)
        Create(gl_cullShader);
}

void GLSL_ShutdownGPUShaders()
{
    R_SyncRenderThread();
    // Clearing deletes the objects that the global references point to, so those references are
    // dropped straight afterwards. Binding the null program last keeps the GL state from holding
    // on to a deleted one.
    GLSL_ShaderManager().Clear();
    GLSL_ClearProgramReferences();
    GL_BindNullProgram();
}

void GLSL_BuildQueuedPrograms()
{
    GLSL_ShaderManager().BuildAll();
}
