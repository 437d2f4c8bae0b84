/*
 * Generates the text that goes ahead of the shader sources: version and extension lines, stage
 * macros, and constants taken from the driver capabilities, the cvars and the window size.
 * GLSL_BuildHeaders runs one generator per piece and stores the result through GLHeader::Set,
 * which keeps the line count in step with the text. The generators append to a string, so the
 * order of their calls is the order of the lines. Cvars are read during the build, so a changed
 * setting reaches the pieces only with the next one.
 */
#include "engine/renderer/program/GLSLHeaders.h"

#include <algorithm>
#include <numbers>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/sys/GLimp.h"

namespace {

// Row order is line order in the generated text, which the tests compare whole. The version number
// decides only about the #extension line; the HAVE_ define follows the flag alone.
const GLSLExtension kShaderExtensions[] = {
    {&glconfig2_t::hasGpuShader4, 130, "EXT_gpu_shader4"},
    {&glconfig2_t::hasGpuShader5, 400, "ARB_gpu_shader5"},
    {&glconfig2_t::hasTextureGather, 400, "ARB_texture_gather"},
    {&glconfig2_t::hasTextureInteger, 0, "EXT_texture_integer"},
    {&glconfig2_t::hasTextureRG, 0, "ARB_texture_rg"},
    {&glconfig2_t::hasUniformBufferObject, 140, "ARB_uniform_buffer_object"},
    {&glconfig2_t::hasBindlessTexture, -1, "ARB_bindless_texture"},
    {&glconfig2_t::hasShaderDrawParameters, -1, "ARB_shader_draw_parameters"},
    {&glconfig2_t::hasShaderStorageBuffer, 430, "ARB_shader_storage_buffer_object"},
};

// Some capabilities have a row in both tables, so a changed version number for one of them belongs
// in both.
const GLSLExtension kComputeExtensions[] = {
    {&glconfig2_t::hasComputeShader, 430, "ARB_compute_shader"},
    {&glconfig2_t::hasGpuShader4, 130, "EXT_gpu_shader4"},
    {&glconfig2_t::hasGpuShader5, 400, "ARB_gpu_shader5"},
    {&glconfig2_t::hasUniformBufferObject, 140, "ARB_uniform_buffer_object"},
    {&glconfig2_t::hasShaderStorageBuffer, 430, "ARB_shader_storage_buffer_object"},
    {&glconfig2_t::hasShadingLanguage420Pack, 420, "ARB_shading_language_420pack"},
    {&glconfig2_t::hasExplicitUniformLocation, 430, "ARB_explicit_uniform_location"},
    {&glconfig2_t::hasShaderImageLoadStore, 420, "ARB_shader_image_load_store"},
    {&glconfig2_t::hasShaderAtomicCounters, 420, "ARB_shader_atomic_counters"},
    {&glconfig2_t::hasShaderAtomicCounterOps, -1, "ARB_shader_atomic_counter_ops"},
    {&glconfig2_t::hasBindlessTexture, -1, "ARB_bindless_texture"},
    {&glconfig2_t::subgroupBasic, -1, "KHR_shader_subgroup_basic"},
    {&glconfig2_t::subgroupVote, -1, "KHR_shader_subgroup_vote"},
    {&glconfig2_t::subgroupArithmetic, -1, "KHR_shader_subgroup_arithmetic"},
    {&glconfig2_t::subgroupBallot, -1, "KHR_shader_subgroup_ballot"},
    {&glconfig2_t::subgroupShuffle, -1, "KHR_shader_subgroup_shuffle"},
    {&glconfig2_t::subgroupShuffleRelative, -1, "KHR_shader_subgroup_shuffle_relative"},
    {&glconfig2_t::subgroupQuad, -1, "KHR_shader_subgroup_quad"},
};

constexpr int kMaxShadowMaps = 5;
constexpr int kMaxRefLights = 1024;
// The edge of a light tile in pixels. R_TileStep holds this size over the window size, 16 / 1280 =
// 0.0125 across, so the two must change together.
constexpr int kTileSize = 16;

float Value(const char* name, float defaultValue)
{
    return Cvar_VariableValueOr(name, defaultValue);
}

// The cast drops the fraction: a cvar of 0.5 reads as 0 and counts as off wherever the result is
// tested against zero.
int Integer(const char* name, float defaultValue)
{
    return static_cast<int>(Cvar_VariableValueOr(name, defaultValue));
}

std::string CompatHeader(const glconfig2_t& config2)
{
    if (config2.glslVersion > 120)
        return {};
    return "float smoothstep(float edge0, float edge1, float x) { float t = clamp((x - edge0) / (edge1 - edge0), "
           "0.0, 1.0); return t * t * (3.0 - 2.0 * t); }\n";
}

// The draw ids pass from stage to stage as flat integers, which GLSL 1.20 has no way to
// declare: IN(flat) and OUT(flat) are plain varyings there. Drivers do offer the extension
// with GLSL 1.20 (Mesa under a 2.1 context), where the material system that reads the ids
// never runs, so the lines are left out rather than break every program.
bool DrawIdsCanPass(const glconfig2_t& config2)
{
    return config2.hasShaderDrawParameters && config2.glslVersion > 120;
}

// Lets one vertex source serve both dialects through IN and OUT. The texture defines map the old
// function names to the overloaded ones, because the core profile no longer has the old names.
std::string VertexHeader(const glconfig2_t& config2)
{
    std::string text = config2.glslVersion > 120
        ? "#define IN in\n#define OUT(mode) mode out\n#define textureCube texture\n#define texture2D texture\n"
          "#define texture2DProj textureProj\n#define texture3D texture\n"
        : "#define IN attribute\n#define OUT(mode) varying\n";
    // gl_DrawIDARB exists only in the vertex stage, so later stages need these outputs. The drawID
    // macro hides the difference: it is the builtin here and the received input in FragmentHeader.
    if (DrawIdsCanPass(config2)) {
        text += "OUT(flat) int in_drawID;\n";
        text += "OUT(flat) int in_baseInstance;\n";
        text += "#define drawID gl_DrawIDARB\n";
        text += "#define baseInstance gl_BaseInstanceARB\n\n";
    }
    return text;
}

// Picks one of three ways to declare the colour output: a plain out above GLSL 1.20, varying out
// with EXT_gpu_shader4, and otherwise no declaration, with outputColor standing for gl_FragColor.
std::string FragmentHeader(const glconfig2_t& config2)
{
    std::string text;
    if (config2.glslVersion > 120)
        text = "#define IN(mode) mode in\n#define DECLARE_OUTPUT(type) out type outputColor;\n"
               "#define textureCube texture\n#define texture2D texture\n#define texture2DProj textureProj\n"
               "#define texture3D texture\n";
    else if (config2.hasGpuShader4)
        text = "#define IN(mode) varying\n#define DECLARE_OUTPUT(type) varying out type outputColor;\n";
    else
        text = "#define IN(mode) varying\n#define outputColor gl_FragColor\n#define DECLARE_OUTPUT(type) /* empty*/\n";
    // A declaration, not a directive, so it has to follow the #extension lines of the version
    // piece; GLSL wants those before other code.
    if (config2.hasBindlessTexture)
        text += "layout(bindless_sampler) uniform;\n";
    if (DrawIdsCanPass(config2)) {
        // Names and types repeat those of VertexHeader, since the linker pairs the stages by name.
        text += "IN(flat) int in_drawID;\n";
        text += "IN(flat) int in_baseInstance;\n";
        text += "#define drawID in_drawID\n";
        text += "#define baseInstance in_baseInstance\n\n";
    }
    return text;
}

std::string ComputeHeader(const glconfig2_t& config2)
{
    std::string text;
    GLSL_AppendIntDefine(text, "MAX_VIEWS", 10);
    GLSL_AppendIntDefine(text, "MAX_FRAMES", 2);
    // Equals the product of the two values before it, 10 * 2 = 20, but is written out, so a change
    // to either must be carried over by hand.
    GLSL_AppendIntDefine(text, "MAX_VIEWFRAMES", 20);
    GLSL_AppendIntDefine(text, "MAX_SURFACE_COMMAND_BATCHES", 4096);
    GLSL_AppendIntDefine(text, "MAX_COMMAND_COUNTERS", 64);
    if (config2.hasBindlessTexture)
        text += "layout(bindless_image) uniform;\n";
    return text;
}

// A float constant that the sources also test with the preprocessor: the test needs a
// symbol, which a const declaration is not, so a valueless define named after it goes
// beside it.
void AppendTestedFloatConst(std::string& text, const std::string& name, float value)
{
    GLSL_AppendFloatConst(text, name, value);
    GLSL_AppendDefine(text, name + "_defined");
}

// Runs only with shadow mapping on. The mode picks ESM (2, 3), VSM (4, 5) or EVSM (6); another
// value picks none, yet the lines after the switch are still written.
void AppendShadowConstants(std::string& text, const glconfig_t& config, int mode)
{
    bool atiR300 = config.hardwareType == GLHardwareType::AtiR300;
    switch (mode) {
    case 2:
    case 3:
        GLSL_AppendIntDefine(text, "ESM", 1);
        break;
    case 4:
    case 5:
        GLSL_AppendIntDefine(text, "VSM", 1);
        if (atiR300)
            GLSL_AppendIntDefine(text, "VSM_CLAMP", 1);
        break;
    case 6:
        GLSL_AppendIntDefine(text, "EVSM", 1);
        GLSL_AppendVec2Const(text, "r_EVSMExponents", 42.0f, 42.0f);
        if (Integer("r_evsmPostProcess", 0.0f) != 0)
            GLSL_AppendIntDefine(text, "r_EVSMPostProcess", 1);
        break;
    default:
        break;
    }
    // The ESM modes get no epsilon. Mode 5 takes the finer 1e-6 only with an OpenGL 3 driver on
    // hardware other than the R300, and 1e-4 elsewhere.
    if (mode == 4 || mode == 6)
        GLSL_AppendFloatConst(text, "VSM_EPSILON", 1e-4f);
    else if (mode == 5)
        GLSL_AppendFloatConst(
            text, "VSM_EPSILON", config.driverType == GLDriverType::OpenGL3 && !atiR300 ? 1e-6f : 1e-4f);

    // Zero leaves out both the constant and its _defined companion, so a source testing the
    // companion sees the option as off.
    if (float value = Value("r_lightBleedReduction", 0.0f); value != 0.0f)
        AppendTestedFloatConst(text, "r_lightBleedReduction", value);
    if (float value = Value("r_overDarkeningFactor", 30.0f); value != 0.0f)
        GLSL_AppendFloatConst(text, "r_overDarkeningFactor", value);
    if (float value = Value("r_shadowMapDepthScale", 1.41f); value != 0.0f)
        GLSL_AppendFloatConst(text, "r_shadowMapDepthScale", value);
    if (int value = Integer("r_debugShadowMaps", 0.0f); value != 0)
        GLSL_AppendIntDefine(text, "r_debugShadowMaps", value);
    // 6 means PCSS and writes no sample count. Another non-zero value gives one sample more than
    // the setting, so 3 becomes 4.0; the sum uses the cvar before truncation, so 2.5 becomes 3.5.
    if (int soft = Integer("r_softShadows", 0.0f); soft == 6)
        GLSL_AppendIntDefine(text, "PCSS", 1);
    else if (soft != 0)
        AppendTestedFloatConst(text, "r_PCFSamples", Value("r_softShadows", 0.0f) + 1.0f);
    // The split count goes into the symbol's name, not its value: 2 defines
    // r_parallelShadowSplits_2.
    if (int splits = Integer("r_parallelShadowSplits", 2.0f); splits != 0)
        GLSL_AppendDefine(text, Str::Format("r_parallelShadowSplits_%d", splits));
    if (Integer("r_showParallelShadowSplits", 0.0f) != 0)
        GLSL_AppendIntDefine(text, "r_showParallelShadowSplits", 1);
}

// An option that is off writes no line at all instead of a 0, because #ifdef also holds for a
// symbol defined as 0.
std::string EngineConstants(const glconfig_t& config, const glconfig2_t& config2, const std::array<float, 2>& tileStep)
{
    std::string text;
    GLSL_AppendFloatDefine(text, "r_AmbientScale", Value("r_ambientScale", 1.0f));
    GLSL_AppendFloatDefine(text, "r_SpecularScale", Value("r_specularScale", 1.0f));
    GLSL_AppendFloatDefine(text, "r_zNear", Value("r_znear", 3.0f));
    GLSL_AppendFloatDefine(text, "M_PI", std::numbers::pi_v<float>);
    GLSL_AppendIntDefine(text, "MAX_SHADOWMAPS", kMaxShadowMaps);
    GLSL_AppendIntDefine(text, "MAX_REF_LIGHTS", kMaxRefLights);
    GLSL_AppendIntDefine(text, "TILE_SIZE", kTileSize);
    GLSL_AppendVec2Define(
        text, "r_FBufSize", static_cast<float>(config.vidWidth), static_cast<float>(config.vidHeight));
    GLSL_AppendVec2Define(text, "r_tileStep", tileStep[0], tileStep[1]);

    // Both fields are feature flags in config2, so they must be settled before the build.
    if (config2.shadowMapping)
        AppendShadowConstants(text, config, config2.shadowingMode);

    if (r_highPrecisionRendering.Get())
        GLSL_AppendIntDefine(text, "r_highPrecisionRendering", 1);
    if (config2.realtimeLighting) {
        GLSL_AppendIntDefine(text, "r_realtimeLighting", 1);
        // Carries the setting's own number, not 1, and appears only beside r_realtimeLighting.
        GLSL_AppendIntDefine(text, "r_realtimeLightingRenderer", r_realtimeLightingRenderer.Get());
    }
    if (Integer("r_precomputedLighting", 1.0f) != 0)
        GLSL_AppendIntDefine(text, "r_precomputedLighting", 1);

    // One debug view at most: the first that is set.
    if (Integer("r_showNormalMaps", 0.0f) != 0)
        GLSL_AppendIntDefine(text, "r_showNormalMaps", 1);
    else if (Integer("r_showMaterialMaps", 0.0f) != 0)
        GLSL_AppendIntDefine(text, "r_showMaterialMaps", 1);
    else if (Integer("r_showLightMaps", 0.0f) != 0)
        GLSL_AppendIntDefine(text, "r_showLightMaps", 1);
    else if (Integer("r_showDeluxeMaps", 0.0f) != 0)
        GLSL_AppendIntDefine(text, "r_showDeluxeMaps", 1);
    else if (r_showReflectionMaps.Get())
        GLSL_AppendIntDefine(text, "r_showReflectionMaps", 1);
    else if (r_showVertexColors.Get())
        GLSL_AppendIntDefine(text, "r_showVertexColors", 1);
    else if (r_showGlobalMaterials.Get() != 0)
        GLSL_AppendIntDefine(text, "r_showGlobalMaterials", r_showGlobalMaterials.Get());

    // This test and the next stand outside the chain above, so their symbols can appear together
    // with one of its views.
    if (r_showCubeProbes.Get())
        GLSL_AppendIntDefine(text, "r_showCubeProbes", 1);
    if (r_materialDebug.Get())
        GLSL_AppendIntDefine(text, "r_materialDebug", 1);

    // MAX_GLSL_BONES is declared in both branches, so a source that names it compiles without
    // skinning too; r_vertexSkinning is what tells the cases apart.
    if (config2.hasVertexSkinning) {
        GLSL_AppendIntDefine(text, "r_vertexSkinning", 1);
        GLSL_AppendIntConst(text, "MAX_GLSL_BONES", config2.maxVertexSkinningBones);
    } else {
        GLSL_AppendIntConst(text, "MAX_GLSL_BONES", 4);
    }

    if (Integer("r_halfLambertLighting", 1.0f) != 0)
        GLSL_AppendIntDefine(text, "r_halfLambertLighting", 1);
    // The exponent exists only with rim lighting on, so its uses must sit under r_rimLighting.
    if (Integer("r_rimLighting", 0.0f) != 0) {
        GLSL_AppendIntDefine(text, "r_rimLighting", 1);
        GLSL_AppendFloatConst(text, "r_RimExponent", Value("r_rimExponent", 3.0f));
    }
    if (Integer("r_showLightTiles", 0.0f) != 0)
        GLSL_AppendIntDefine(text, "r_showLightTiles", 1);
    if (config2.normalMapping)
        GLSL_AppendIntDefine(text, "r_normalMapping", 1);
    if (Integer("r_liquidMapping", 0.0f) != 0)
        GLSL_AppendIntDefine(text, "r_liquidMapping", 1);
    if (config2.specularMapping)
        GLSL_AppendIntDefine(text, "r_specularMapping", 1);
    if (config2.physicalMapping)
        GLSL_AppendIntDefine(text, "r_physicalMapping", 1);
    if (Integer("r_glowMapping", 1.0f) != 0)
        GLSL_AppendIntDefine(text, "r_glowMapping", 1);
    if (r_colorGrading.Get())
        GLSL_AppendIntDefine(text, "r_colorGrading", 1);
    return text;
}

} // namespace

// Change a piece through this call: assigning text directly would leave lineCount stale. Only
// newlines count, so a last line without one adds nothing, and empty text gives 0.
void GLHeader::Set(std::string newText)
{
    text = std::move(newText);
    lineCount = static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
}

// The pointers lead into this object: they are valid while it lives, and they show the new text
// after a rebuild.
std::array<const GLHeader*, 8> GLSLHeaderPieces::InOrder() const
{
    return {&GLVersionDeclaration, &GLComputeVersionDeclaration, &GLCompatHeader, &GLVertexHeader, &GLFragmentHeader,
        &GLComputeHeader, &GLWorldHeader, &GLEngineConstants};
}

GLSLHeaderPieces& GLSL_Headers()
{
    static GLSLHeaderPieces pieces;
    return pieces;
}

// Starts as zeros, so a build made before the step is set writes a zero r_tileStep.
std::array<float, 2>& R_TileStep()
{
    static std::array<float, 2> step {};
    return step;
}

std::span<const GLSLExtension> GLSL_ShaderExtensions()
{
    return kShaderExtensions;
}

std::span<const GLSLExtension> GLSL_ComputeExtensions()
{
    return kComputeExtensions;
}

// A row whose flag is false leaves no trace. ARB_gpu_shader5, core from 400, gives an #extension
// line and a define under version 330, but only the define under 450.
std::string GLSL_GenVersionDeclaration(std::span<const GLSLExtension> table, const glconfig2_t& config)
{
    int version = config.glslVersion;
    // GLSL knows profile words only from 1.50 on. Below that the word is empty and the format's
    // space remains, giving "#version 120 " with a trailing blank.
    const char* profile = version < 150 ? "" : config.coreProfile ? "core" : "compatibility";
    std::string text = Str::Format("#version %d %s\n", version, profile);
    for (const GLSLExtension& extension : table) {
        if (!(config.*extension.available))
            continue;
        // -1 needs its own test, since it can never exceed a version. 0 cannot either, which is
        // why those rows get just the define.
        if (extension.coreVersion == -1 || extension.coreVersion > version)
            text += Str::Format("#extension GL_%s : require\n", extension.name);
        text += Str::Format("#define HAVE_%s 1\n", extension.name);
    }
    return text;
}

// The guard lets an earlier definition win, so a repeated name does not become a conflicting
// redefinition.
void GLSL_AppendIntDefine(std::string& text, std::string_view name, int value)
{
    text += Str::Format("#ifndef %s\n#define %s %d\n#endif\n", name, name, value);
}

// Nine significant digits bring a float back exactly, and the exponent makes the literal a float:
// 3 is written 3.00000000e+00, where a bare 3 would be an int.
void GLSL_AppendFloatDefine(std::string& text, std::string_view name, float value)
{
    text += Str::Format("#ifndef %s\n#define %s %.8e\n#endif\n", name, name, value);
}

void GLSL_AppendVec2Define(std::string& text, std::string_view name, float x, float y)
{
    text += Str::Format("#ifndef %s\n#define %s vec2(%.8e, %.8e)\n#endif\n", name, name, x, y);
}

void GLSL_AppendDefine(std::string& text, std::string_view name)
{
    text += Str::Format("#ifndef %s\n#define %s\n#endif\n", name, name);
}

// Unguarded, unlike the defines: appending the same name twice to one shader is a redeclaration
// error.
void GLSL_AppendFloatConst(std::string& text, std::string_view name, float value)
{
    text += Str::Format("const float %s = %.8e;\n", name, value);
}

void GLSL_AppendIntConst(std::string& text, std::string_view name, int value)
{
    text += Str::Format("const int %s = %d;\n", name, value);
}

void GLSL_AppendVec2Const(std::string& text, std::string_view name, float x, float y)
{
    text += Str::Format("const vec2 %s = vec2(%.8e, %.8e);\n", name, x, y);
}

uint8_t GLSL_MaterialMaxStages()
{
    return materialSystem.maxStages;
}

// Holds the count at the moment of the call; text made before the count grows keeps the smaller
// number.
std::string GLSL_GenMaxSurfaceCommandsDefine()
{
    std::string text;
    GLSL_AppendIntDefine(text, "MAX_SURFACE_COMMANDS", GLSL_MaterialMaxStages());
    return text;
}

void GLSL_BuildHeaders()
{
    GLSL_BuildHeaders(GLSL_Headers(), GLimp_Config(), GLimp_Config2(), R_TileStep());
}

// The records and the tile step come from the caller, but the cvars and the stage count are still
// read from global state, so a caller with its own records must also control the settings.
void GLSL_BuildHeaders(GLSLHeaderPieces& pieces, const glconfig_t& config, const glconfig2_t& config2,
    const std::array<float, 2>& tileStep)
{
    pieces.GLVersionDeclaration.Set(GLSL_GenVersionDeclaration(kShaderExtensions, config2));
    pieces.GLComputeVersionDeclaration.Set(GLSL_GenVersionDeclaration(kComputeExtensions, config2));
    pieces.GLCompatHeader.Set(CompatHeader(config2));
    pieces.GLVertexHeader.Set(VertexHeader(config2));
    pieces.GLFragmentHeader.Set(FragmentHeader(config2));
    pieces.GLComputeHeader.Set(ComputeHeader(config2));
    pieces.GLWorldHeader.Set(GLSL_GenMaxSurfaceCommandsDefine());
    pieces.GLEngineConstants.Set(EngineConstants(config, config2, tileStep));
}
