/*
 * Runs program creation without a GL context and checks which programs come out for given settings
 * and driver capabilities. The creation tests set the cvars, fill the driver config, call
 * GLSL_CreateGPUShaders, and then read the result from the program list, the build queue and the
 * global program references. All of these are process-wide state, so a test shuts the programs
 * down and clears the driver config before it ends.
 */
#include "engine/renderer/program/GLSLPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/program/GLSLBinaryCache.h"
#include "engine/renderer/program/GLSLHeaders.h"
#include "engine/renderer/program/GLSLShaderText.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/program/GLShaderManager.h"
#include "engine/renderer/program/detail/BuiltinShaderOverrides.h"
#include "engine/renderer/testing/GLSLProgramList.h"
#include "engine/renderer/testing/GLSLSettings.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::Test::SettingValues;

// What the driver offers in a row; everything else is a GL 4.5 core driver with uniform
// buffers, integer and float textures.
struct Capabilities {
    bool materialSystem = false;
    bool textureGather = true;
    // An old fragment-program driver whose texture indirections are too few turns off shadow
    // mapping, bloom and motion blur.
    bool fewIndirections = false;
};

// One case of the creation table. The settings are applied over the defaults, and programs holds
// the expected names in creation order, not just as a set.
struct Row {
    const char* label;
    SettingValues settings;
    Capabilities capabilities;
    std::vector<std::string> programs;
};

// What the default settings build on a capable core driver; several rows derive their list from
// it. motionblur is present because the feature flags turn motion blur on without reading a
// setting.
const std::vector<std::string> kDefaults = {"generic2D", "generic", "lightMapping", "depthtile1", "depthtile2",
    "lighttile", "skybox", "fogBrume3", "fogGlobal", "heatHaze", "portal", "cameraEffects", "motionblur"};

// Takes the list by value, so erasing works on a copy and kDefaults stays whole for the other
// rows. The remaining names keep their order.
std::vector<std::string> Without(std::vector<std::string> names, const std::string& name)
{
    std::erase(names, name);
    return names;
}

// The minimal row combines three causes: lighting off drops depthtile1, depthtile2 and lighttile,
// r_fastsky drops skybox, and the indirection limit drops motionblur, which leaves 8 of the 13
// defaults. The two r_noportals rows belong together: portal goes with the setting alone, but
// stays when liquid mapping is on as well.
const std::vector<Row> kRows = {
    {"defaults", {}, {}, kDefaults},
    {"minimal", {{"r_fastsky", "1"}, {"r_realtimeLighting", "0"}}, {.fewIndirections = true},
        {"generic2D", "generic", "lightMapping", "fogBrume3", "fogGlobal", "heatHaze", "portal", "cameraEffects"}},
    {"no portals but liquids", {{"r_noportals", "1"}, {"r_liquidMapping", "1"}}, {},
        {"generic2D", "generic", "lightMapping", "depthtile1", "depthtile2", "lighttile", "skybox", "fogBrume3",
            "fogGlobal", "heatHaze", "portal", "cameraEffects", "liquid", "motionblur"}},
    {"no portals", {{"r_noportals", "1"}}, {}, Without(kDefaults, "portal")},
    {"no heat haze", {{"r_heatHaze", "0"}}, {}, Without(kDefaults, "heatHaze")},
    {"shadow mapping alone", {{"r_realtimeLighting", "0"}, {"cg_shadows", "2"}}, {},
        {"generic2D", "generic", "lightMapping", "skybox", "fogBrume3", "fogGlobal", "heatHaze", "portal",
            "cameraEffects", "blurX", "blurY", "shadowFill", "debugShadowMap", "motionblur"}},
    {"tiled lights with shadow mapping", {{"cg_shadows", "2"}}, {},
        {"generic2D", "generic", "lightMapping", "depthtile1", "depthtile2", "lighttile", "forwardLighting_projXYZ",
            "skybox", "fogBrume3", "fogGlobal", "heatHaze", "portal", "cameraEffects", "blurX", "blurY", "shadowFill",
            "debugShadowMap", "motionblur"}},
    {"legacy lights", {{"r_realtimeLightingRenderer", "0"}}, {},
        {"generic2D", "generic", "lightMapping", "forwardLighting_projXYZ", "forwardLighting_omniXYZ",
            "forwardLighting_directionalSun", "skybox", "fogBrume3", "fogGlobal", "heatHaze", "portal", "cameraEffects",
            "motionblur"}},
    {"bloom", {{"r_bloom", "1"}}, {},
        {"generic2D", "generic", "lightMapping", "depthtile1", "depthtile2", "lighttile", "skybox", "fogBrume3",
            "fogGlobal", "heatHaze", "screen", "contrast", "portal", "cameraEffects", "blurX", "blurY", "motionblur"}},
    {"ssao without texture gather", {{"r_ssao", "1"}}, {.textureGather = false}, kDefaults},
    {"everything with the material system",
        {{"r_realtimeLightingRenderer", "0"}, {"cg_shadows", "2"}, {"r_reflectionMapping", "1"}, {"r_bloom", "1"},
            {"r_liquidMapping", "1"}, {"r_ssao", "1"}, {"r_FXAA", "1"}},
        {.materialSystem = true},
        {"generic2D", "generic", "lightMapping", "genericMaterial", "lightMappingMaterial", "clearSurfaces",
            "processSurfaces", "depthReduction", "forwardLighting_projXYZ", "forwardLighting_omniXYZ",
            "forwardLighting_directionalSun", "reflection", "reflectionMaterial", "skybox", "skyboxMaterial",
            "fogBrume3", "fogBrume3Material", "fogGlobal", "heatHaze", "heatHazeMaterial", "screen", "screenMaterial",
            "contrast", "portal", "cameraEffects", "blurX", "blurY", "shadowFill", "debugShadowMap", "liquid",
            "liquidMaterial", "motionblur", "ssao", "fxaa"}},
};

// The settings the creation reads beside those the GLSL settings helper resets.
constexpr const char* kCreationSettings[]
    = {"r_fastsky", "r_noportals", "r_heatHaze", "r_reflectionMapping", "r_ssao", "r_FXAA", "r_lazyShaders"};

// Rebuilds the whole driver config, so feature flags decided for an earlier row cannot leak into
// the next. It has to run before GLSL_CreateGPUShaders.
void SetCapabilities(const Capabilities& capabilities)
{
    glconfig2_t& config = GLimp_Config2();
    config = {};
    config.providedMajor = 4;
    config.providedMinor = 5;
    config.glslVersion = 450;
    // The indirection limit counts only outside a core profile, so fewIndirections has to clear
    // coreProfile too. A limit of 8 is below the minimum of 16; the 0 used otherwise is ignored
    // because the context is core.
    config.coreProfile = !capabilities.fewIndirections;
    config.maxTexIndirections = capabilities.fewIndirections ? 8 : 0;
    // Well above the minimum of 128, so the row with a compatibility context loses nothing to the
    // ALU limit.
    config.maxAluInstructions = 1024;
    config.hasUniformBufferObject = true;
    config.hasTextureInteger = true;
    config.hasTextureFloat = true;
    config.hasTextureGather = capabilities.textureGather;
    config.hasMaterialSystem = capabilities.materialSystem;
    std::strcpy(GLimp_Config().rendererText, "fake renderer");
    std::strcpy(GLimp_Config().versionText, "4.5 (Core Profile)");
}

// Without a context the deform shaders have no GL names to delete.
void ShutdownHeadless()
{
    // The vector and the lookup are cleared together, as the lookup holds positions in the vector.
    // This comes before GLSL_ShutdownGPUShaders so that it finds no shader names to delete.
    GLSL_ShaderManager().deformShaders.clear();
    GLSL_ShaderManager().deformShaderLookup.clear();
    GLSL_ShutdownGPUShaders();
}

// The built-in sources, the default settings with lazy building, and the capabilities.
void DefaultSettingsWith(const Capabilities& capabilities)
{
    GLSL_SetShaderKind(ShaderKind::BuiltIn);
    R_RegisterSettings();
    // An empty list leaves the helper's settings at their defaults. Of the names in
    // kCreationSettings only r_lazyShaders is written here, so a test that changes another one
    // must reset it itself.
    Renderer::Test::SetGLSLSettings({});
    Cvar::SetValue("r_lazyShaders", "2");
    SetCapabilities(capabilities);
}

TEST(GLSLCreation, TheSettingsAndCapabilitiesChooseThePrograms)
{
    // With a null back end installed, GLSL_GetDeformShaderIndex takes its shader number from there
    // instead of compiling with GL. It has to live through every creation in the test.
    Renderer::Test::NullBackEnd deforms;
    GLSL_SetShaderKind(ShaderKind::BuiltIn);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.label);
        R_RegisterSettings();
        // Without this reset, r_noportals from one row would still be set in the next, because the
        // settings helper does not cover these names.
        for (const char* name : kCreationSettings)
            Cvar_Reset(name);
        Renderer::Test::SetGLSLSettings(row.settings);
        Cvar::SetValue("r_lazyShaders", "2");
        SetCapabilities(row.capabilities);

        // Starts after the setup, so the captured text holds what creation prints.
        CvarCapture capture;
        GLSL_CreateGPUShaders();
        EXPECT_EQ(Renderer::Test::ProgramListNames(), row.programs);
        EXPECT_EQ(Renderer::Test::BuildQueueNames(), row.programs);
        // For the references only the set of names matters, so both sides are sorted first. Taking
        // the vector by value leaves the row's own list in creation order.
        auto sorted = [](std::vector<std::string> names) {
            std::sort(names.begin(), names.end());
            return names;
        };
        EXPECT_EQ(sorted(Renderer::Test::SetProgramReferences()), sorted(row.programs));
        // Derived from textureGather alone, which works because the one row that clears it also
        // sets r_ssao. That row expects exactly one warning and the others none.
        const bool warned = !row.capabilities.textureGather;
        EXPECT_EQ(CountOccurrences(capture.Text(), "SSAO not used because GL_ARB_texture_gather is not available."),
            warned ? 1u : 0u);

        // Lets the next row start from nothing; the checks below show that shutdown empties the
        // references, the list and the queue together.
        ShutdownHeadless();
        EXPECT_TRUE(Renderer::Test::SetProgramReferences().empty());
        EXPECT_TRUE(GLSL_ShaderManager().programs.empty());
        EXPECT_TRUE(GLSL_ShaderManager().buildQueue.empty());
    }
    for (const char* name : kCreationSettings)
        Cvar_Reset(name);
    Renderer::Test::SetGLSLSettings({});
    GLimp_Config2() = {};
}

// A program whose texts fail to load is freed: its reference must not point at it.
TEST(GLSLCreation, AProgramThatFailsToPrepareLeavesNoReference)
{
    Renderer::Test::NullBackEnd deforms;
    DefaultSettingsWith({});
    // An empty override makes the skybox fragment text fail to load. Skybox is seventh in the
    // default order, so exactly the six programs before it are created and stay registered, and
    // nothing after it is reached.
    Renderer::detail::BuiltinShaderOverrides()["skybox_fp.glsl"] = std::nullopt;
    EXPECT_THROW(GLSL_CreateGPUShaders(), ShaderException);
    EXPECT_EQ(gl_skyboxShader, nullptr);
    EXPECT_EQ(Renderer::Test::SetProgramReferences(),
        (std::vector<std::string> {"generic2D", "generic", "lightMapping", "depthtile1", "depthtile2", "lighttile"}));
    EXPECT_EQ(Renderer::Test::ProgramListNames().size(), 6u);
    // The overrides are shared state; left in place, the missing text would make later creations
    // in this process fail too.
    Renderer::detail::BuiltinShaderOverrides().clear();
    ShutdownHeadless();
    GLimp_Config2() = {};
}

TEST(GLSLCreation, TheBinaryCacheIsOnByDefault)
{
    EXPECT_TRUE(r_glslCache.Get());
    // Only the ending is compared, because other text comes before the help sentence in the
    // description.
    EXPECT_TRUE(r_glslCache.Describe().ends_with(" - cache compiled GLSL shader binaries in the homepath"))
        << r_glslCache.Describe();
}

// With the material system, a restart inside a map brings cull back right after the
// material-system programs; a world load without it only refreshes the world header.
TEST(GLSLCreation, TheWorldsProgramsFollowTheMaterialSystem)
{
    Renderer::Test::NullBackEnd deforms;
    DefaultSettingsWith({.materialSystem = true});
    // An empty local world stands for a loaded map. The global state keeps its address, so it must
    // be set back to null before the test returns.
    bspWorld_t world {};
    R_WorldState().world = &world;
    // Becomes the MAX_SURFACE_COMMANDS value in the world header: 8 here, 12 in the second half.
    materialSystem.maxStages = 8;

    GLSL_CreateGPUShaders();
    const std::vector<std::string> names = Renderer::Test::ProgramListNames();
    // Stops the test when the list is short, since the range of ten names below would run past its
    // end.
    ASSERT_GE(names.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 10),
        (std::vector<std::string> {"generic2D", "generic", "lightMapping", "genericMaterial", "lightMappingMaterial",
            "clearSurfaces", "processSurfaces", "depthReduction", "cull", "depthtile1"}));
    EXPECT_EQ(Renderer::Test::BuildQueueNames(), names);
    ASSERT_NE(gl_cullShader, nullptr);
    std::vector<std::string> uniforms;
    for (const GLUniform* uniform : gl_cullShader->uniforms)
        uniforms.push_back(uniform->name);
    EXPECT_EQ(uniforms,
        (std::vector<std::string> {"u_Frame", "u_ViewID", "u_TotalDrawSurfs", "u_SurfaceCommandsOffset", "u_Frustum",
            "u_UseFrustumCulling", "u_UseOcclusionCulling", "u_CameraPosition", "u_ModelViewMatrix",
            "u_FirstPortalGroup", "u_TotalPortals", "u_ViewWidth", "u_ViewHeight", "u_P00", "u_P11"}));
    EXPECT_EQ(
        GLSL_Headers().GLWorldHeader.text, "#ifndef MAX_SURFACE_COMMANDS\n#define MAX_SURFACE_COMMANDS 8\n#endif\n");
    // The cull program's compute text was assembled with that header.
    EXPECT_NE(gl_cullShader->checkSum, 0u);
    ShutdownHeadless();

    // The world stays loaded but the material system is now off, so creation adds no cull program.
    // maxStages changes only after creation, so the 12 in the header must come from
    // GLSL_InitWorldShaders.
    SetCapabilities({});
    GLSL_CreateGPUShaders();
    const std::vector<std::string> before = Renderer::Test::ProgramListNames();
    materialSystem.maxStages = 12;
    GLSL_InitWorldShaders();
    EXPECT_EQ(Renderer::Test::ProgramListNames(), before);
    EXPECT_EQ(Renderer::Test::BuildQueueNames(), before);
    EXPECT_EQ(gl_cullShader, nullptr);
    EXPECT_EQ(
        GLSL_Headers().GLWorldHeader.text, "#ifndef MAX_SURFACE_COMMANDS\n#define MAX_SURFACE_COMMANDS 12\n#endif\n");

    ShutdownHeadless();
    R_WorldState().world = nullptr;
    materialSystem.maxStages = 0;
    GLimp_Config2() = {};
}

} // namespace
