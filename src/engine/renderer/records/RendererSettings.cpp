/*
 * Defines the renderer's typed cvars as globals and applies the renderer's settings from one
 * ordered table of steps. R_RegisterSettings walks the table: a register step gets a legacy cvar
 * and may range-check it, a latch step latches a typed cvar through its proxy, and a copy step
 * reads back the five shadow-map sizes registered right before it. The copies land in one shared
 * ShadowMapSizes, which R_ShadowMapSizes hands out by reference. The order of the steps matters,
 * since the copy steps find their input by position.
 */
#include "engine/renderer/records/RendererSettings.h"

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/detail/SettingSteps.h"
#include "engine/sys/WindowSettings.h"

// After the description come flags, default, minimum and maximum. The flags are 0 although changes
// wait for the next start: the waiting comes from this cvar's latch step in SettingSteps.
Cvar::Range<Cvar::Cvar<int>> r_realtimeLightingRenderer(
    "r_realtimeLightingRenderer", "renderer for real time lights: 0: legacy, 1: tiled", 0, 1, 0, 1);
Cvar::Cvar<bool> r_realtimeLighting("r_realtimeLighting", "enable realtime light rendering", 0, true);
Cvar::Cvar<int> r_mapOverBrightBits("r_mapOverBrightBits", "default map light color shift", 0, 2);
Cvar::Cvar<bool> r_forceLegacyOverBrightClamping("r_forceLegacyOverBrightClamping", "clamp over bright of legacy maps (enable multiplied color clamping and normalization)", 0, false);
Cvar::Range<Cvar::Cvar<int>> r_lightMode(
    "r_lightMode", "lighting mode: 0: fullbright (cheat), 1: vertex light, 2: grid light (cheat), 3: light map", 0, 3, 0, 3);
Cvar::Cvar<bool> r_colorGrading("r_colorGrading", "Use color grading", 0, true);
Cvar::Cvar<bool> r_materialSystem("r_materialSystem", "Use Material System", 0, false);
// Neither this cvar nor r_gpuOcclusionCulling has a latch step, so registration does not hold
// their changes back, unlike those of r_materialSystem.
Cvar::Cvar<bool> r_gpuFrustumCulling("r_gpuFrustumCulling", "Use frustum culling on the GPU for the Material System", 0, true);
Cvar::Cvar<bool> r_gpuOcclusionCulling("r_gpuOcclusionCulling", "Use occlusion culling on the GPU for the Material System", 0, true);
Cvar::Range<Cvar::Cvar<int>> r_lazyShaders(
    "r_lazyShaders", "build GLSL shaders (0) on startup, (1) on map load or (2) when used", 0, 1, 0, 2);
Cvar::Range<Cvar::Cvar<int>> cg_shadows(
    "cg_shadows", "shadowing mode", 0, 1, 0, 6);
Cvar::Range<Cvar::Cvar<int>> r_imageFitScreen(
    "r_imageFitScreen", "downscale “fitscreen” images to fit the screen size: 0: disable, 1: downscale as much as possible without being smaller than screen size (default), 2: downscale to never be larger then screen size", 0, 1, 0, 2);
Cvar::Range<Cvar::Cvar<int>> r_cubeProbeSize(
    "r_cubeProbeSize", "Size of the static reflections cubemaps", 0, 32, 1, 32768);
Cvar::Cvar<bool> r_highPrecisionRendering("r_highPrecisionRendering", "use high precision frame buffers for rendering and blending", 0, true);
Cvar::Modified<Cvar::Cvar<bool>> r_fullscreen("r_fullscreen", "use full-screen window", Cvar::Archive, true);
Cvar::Cvar<bool> r_showVertexColors("r_showVertexColors", "show vertex colors used for vertex lighting", Cvar::Cheat, false);
Cvar::Cvar<bool> r_showReflectionMaps("r_showReflectionMaps", "Show only the static reflections on surfaces", 0, false);
Cvar::Cvar<bool> r_showCubeProbes("r_showCubeProbes", "Show static reflections cubemap placement", 0, false);
// The default -1 means off, so a reader must test for it before using the value as a face index.
Cvar::Cvar<int> r_showCubeProbeFace("r_showCubeProbeFace", "Render from the perspective of a selected static reflection cubemap face, -1 to disable", 0, -1);
Cvar::Range<Cvar::Cvar<int>> r_showGlobalMaterials(
    "r_showGlobalMaterials", "Show material system materials: 0: off, 1: depth, 2: opaque, 3: opaque + transparent", 0, 0, 0, 3);
Cvar::Cvar<bool> r_materialDebug("r_materialDebug", "Enable material debug SSBO", 0, false);
Cvar::Cvar<bool> r_fastsky("r_fastsky", "Clear sky instead of drawing it", 0, false);
Cvar::Cvar<bool> r_clear("r_clear", "Clear the colour buffer at every view", Cvar::Cheat, false);
Cvar::Modified<Cvar::Cvar<bool>> r_showCluster("r_showCluster", "print PVS cluster at current location", Cvar::Cheat, false);
Cvar::Cvar<bool> r_drawDynamicLights("r_drawDynamicLights", "render dynamic lights (if realtime lighting is enabled)", 0, true);
Cvar::Range<Cvar::Cvar<int>> r_autosprite2Style("r_autosprite2Style",
    "display autosprite2 surfaces facing (0) in view direction or (1) toward viewer", 0, 1, 0, 1);

namespace {

using Cvar::Archive;
using Cvar::Cheat;
using Cvar::LegacyLatch;
using Cvar::Temporary;
using Renderer::detail::SettingStep;
using Renderer::detail::StepKind;

// For cvars without a range: R_RegisterSettings then skips Cvar_CheckRange. The step refers to
// both strings without copying them, so they have to outlive the table, as the literals in it do.
constexpr SettingStep Register(std::string_view name, const char* defaultValue, int flags)
{
    return { StepKind::Register, name, defaultValue, flags };
}

// Sets checked, so the value is corrected at each registration. The bounds are floats even for
// whole-number settings, and integral adds the demand for a whole number. With 3000 to 200000 and
// integral set, 2500.5 is first cut to 2500 and then raised to 3000.
constexpr SettingStep Register(
    std::string_view name, const char* defaultValue, int flags, float min, float max, bool integral)
{
    return { StepKind::Register, name, defaultValue, flags, true, min, max, integral };
}

// Takes the step's name from the proxy, so the two cannot drift apart. The step keeps a pointer to
// the cvar, which must live as long as the table.
SettingStep LatchStep(Cvar::CvarProxy& proxy)
{
    SettingStep step { StepKind::Latch, proxy.Name() };
    step.proxy = &proxy;
    return step;
}

// The array name is a label that the test matches against its settings table; R_RegisterSettings
// picks the destination from the kind alone.
constexpr SettingStep Copy(StepKind kind, std::string_view array)
{
    return { kind, array };
}

// Built on first use with all sizes zero. The copy steps write to the same object that
// R_ShadowMapSizes returns.
ShadowMapSizes& ShadowSizes()
{
    static ShadowMapSizes sizes;
    return sizes;
}

// The five settings registered just before the copy step, from ultra down to low.
void CopySizes(std::span<const SettingStep> steps, size_t copyIndex, std::array<int, kShadowMapSizes>& sizes)
{
    // For a copy step at index c the five reads are c-5 to c-1, so ultra goes to element 0 and low
    // to element 4. The defaults of the first group give 1024, 512, 256, 128, 64.
    for (size_t i = 0; i < sizes.size(); ++i) {
        // The index is unsigned, so copyIndex must be at least 5 or it would wrap around. A step
        // put between the sizes and their copy would shift the window and drop ultra.
        const SettingStep& step = steps[copyIndex - sizes.size() + i];
        // The string supplies the terminating zero that a string_view does not promise. The result
        // is used without a null test, which relies on the steps just before having registered
        // these cvars. Reading after their range checks gives the corrected size, not the
        // requested one.
        sizes[i] = Cvar_FindVar(std::string(step.name).c_str())->intValue;
    }
}

} // namespace

namespace Renderer::detail {

// R_RegisterSettings runs this table and the test compares it with the written one. The span
// points into static storage, so it stays valid after the return. The global cvars must be
// constructed before the first call, since the latch steps read their names.
std::span<const SettingStep> SettingSteps()
{
    // Built at the first call and then kept. Keep each group of five sizes in the order ultra,
    // very high, high, medium, low and directly before its copy step. Moving a latch step changes
    // when a held-back value takes effect relative to the legacy cvars around it. The lower bounds
    // differ within the sun sizes: 32 for ultra, 512 for the other four.
    static const SettingStep steps[] = {
        Register("r_glMajorVersion", "", LegacyLatch),
        Register("r_glMinorVersion", "", LegacyLatch),
        Register("r_glProfile", "", LegacyLatch),
        LatchStep(r_glDebugProfile),
        Register("r_glAllowSoftware", "0", LegacyLatch),
        Register("r_glExtendedValidation", "0", LegacyLatch),
        Register("r_picMip", "0", Archive | LegacyLatch),
        Register("r_imageMaxDimension", "0", Archive | LegacyLatch),
        Register("r_ignoreMaterialMinDimension", "0", Archive | LegacyLatch),
        Register("r_ignoreMaterialMaxDimension", "0", Archive | LegacyLatch),
        Register("r_replaceMaterialMinDimensionIfPresentWithMaxDimension", "0", Archive | LegacyLatch),
        LatchStep(r_imageFitScreen),
        Register("r_colorbits", "0", LegacyLatch),
        Register("r_mode", "-2", Archive | LegacyLatch),
        Register("r_customwidth", "1600", Archive | LegacyLatch),
        Register("r_customheight", "1024", Archive | LegacyLatch),
        Register("r_subdivisions", "4", LegacyLatch),
        Register("r_realtimeLightingCastShadows", "1", 0),
        Register("r_precomputedLighting", "1", Cheat | LegacyLatch),
        LatchStep(r_mapOverBrightBits),
        LatchStep(r_forceLegacyOverBrightClamping),
        LatchStep(r_lightMode),
        LatchStep(r_colorGrading),
        LatchStep(r_fastsky),
        Register("r_lightStyles", "1", Archive | LegacyLatch),
        Register("r_exportTextures", "0", 0),
        Register("r_heatHaze", "1", Archive | LegacyLatch),
        Register("r_noMarksOnTrisurfs", "1", Cheat),
        Register("r_lyndFog", "1", Cheat),
        Register("r_noFog", "0", Cheat),
        Register("r_forceAmbient", "0.125", LegacyLatch, 0.0f, 0.3f, false),
        Register("r_smp", "0", LegacyLatch),
        Register("r_singleShader", "0", Cheat | LegacyLatch),
        Register("r_stitchCurves", "1", Cheat | LegacyLatch),
        Register("r_debugShadowMaps", "0", Cheat | LegacyLatch),
        Register("r_shadowMapLinearFilter", "1", Cheat | LegacyLatch),
        Register("r_lightBleedReduction", "0", Cheat | LegacyLatch),
        Register("r_overDarkeningFactor", "30.0", Cheat | LegacyLatch),
        Register("r_shadowMapDepthScale", "1.41", Cheat | LegacyLatch),
        Register("r_parallelShadowSplitWeight", "0.9", Cheat),
        Register("r_parallelShadowSplits", "2", Cheat | LegacyLatch, 0.0f, 4.0f, true),
        Register("r_lodBias", "0", 0),
        Register("r_znear", "3", Cheat),
        Register("r_zfar", "0", Cheat),
        Register("r_checkGLErrors", "-1", 0),
        Register("r_finish", "0", Cheat),
        Register("r_textureMode", "GL_LINEAR_MIPMAP_LINEAR", Archive),
        Register("r_gamma", "1.0", Archive),
        Register("r_facePlaneCull", "1", 0),
        Register("r_ambientScale", "1.0", Cheat | LegacyLatch),
        Register("r_lightScale", "2", Cheat),
        Register("r_vboFaces", "1", Cheat),
        Register("r_vboCurves", "1", Cheat),
        Register("r_vboTriangles", "1", Cheat),
        Register("r_vboModels", "1", LegacyLatch),
        Register("r_vboVertexSkinning", "1", LegacyLatch),
        Register("r_mergeLeafSurfaces", "1", LegacyLatch),
        Register("r_evsmPostProcess", "0", LegacyLatch),
        Register("r_printShaders", "0", 0),
        Register("r_bloom", "0", Archive | LegacyLatch),
        Register("r_bloomBlur", "1.0", Cheat),
        Register("r_bloomPasses", "2", Cheat),
        Register("r_FXAA", "0", Archive | LegacyLatch),
        Register("r_ssao", "0", Archive | LegacyLatch),
        Register("r_showImages", "0", Temporary),
        Register("r_debugSort", "0", Cheat),
        Register("r_nocurves", "0", Cheat),
        Register("r_lightScissors", "1", Archive, 0.0f, 2.0f, true),
        Register("r_noLightVisCull", "0", Cheat),
        Register("r_noInteractionSort", "0", Cheat),
        LatchStep(r_realtimeLightingRenderer),
        LatchStep(r_realtimeLighting),
        LatchStep(r_materialSystem),
        Register("r_drawworld", "1", Cheat),
        Register("r_max_portal_levels", "5", 0),
        Register("r_showSmp", "0", Cheat),
        Register("r_skipBackEnd", "0", Cheat),
        Register("r_measureOverdraw", "0", Cheat),
        Register("r_lodScale", "5", Cheat),
        Register("r_norefresh", "0", Cheat),
        Register("r_drawentities", "1", Cheat),
        Register("r_drawpolies", "1", Cheat),
        Register("r_ignore", "1", Cheat),
        Register("r_nocull", "0", Cheat),
        Register("r_novis", "0", Cheat),
        Register("r_speeds", "0", 0),
        Register("r_logFile", "0", Cheat),
        Register("r_debugSurface", "0", Cheat),
        Register("r_nobind", "0", Cheat),
        Register("r_offsetFactor", "-1", Cheat),
        Register("r_offsetUnits", "-2", Cheat),
        Register("r_physicalMapping", "1", Archive | LegacyLatch),
        Register("r_specularExponentMin", "0.001", Cheat),
        Register("r_specularExponentMax", "16", Cheat),
        Register("r_specularScale", "1.0", Cheat | LegacyLatch),
        Register("r_specularMapping", "1", Archive | LegacyLatch),
        Register("r_deluxeMapping", "1", Archive | LegacyLatch),
        Register("r_normalScale", "1.0", Archive),
        Register("r_normalMapping", "1", Archive | LegacyLatch),
        Register("r_highQualityNormalMapping", "0", LegacyLatch),
        Register("r_liquidMapping", "0", Archive | LegacyLatch),
        Register("r_reliefDepthScale", "0.02", Cheat),
        Register("r_reliefMapping", "0", Archive | LegacyLatch),
        Register("r_glowMapping", "1", LegacyLatch),
        Register("r_reflectionMapping", "0", Archive | LegacyLatch),
        LatchStep(r_cubeProbeSize),
        Register("r_halfLambertLighting", "1", Archive | LegacyLatch),
        Register("r_rimLighting", "0", Archive | LegacyLatch),
        Register("r_rimExponent", "3", Cheat | LegacyLatch, 0.5f, 8.0f, false),
        LatchStep(r_highPrecisionRendering),
        Register("r_drawBuffer", "GL_BACK", Cheat),
        Register("r_lockpvs", "0", Cheat),
        Register("r_noportals", "0", Cheat),
        LatchStep(cg_shadows),
        Register("r_softShadows", "0", LegacyLatch, 0.0f, 6.0f, true),
        Register("r_softShadowsPP", "0", LegacyLatch),
        Register("r_shadowBlur", "2", LegacyLatch),
        Register("r_shadowMapSizeUltra", "1024", LegacyLatch, 32.0f, 2048.0f, true),
        Register("r_shadowMapSizeVeryHigh", "512", LegacyLatch, 32.0f, 2048.0f, true),
        Register("r_shadowMapSizeHigh", "256", LegacyLatch, 32.0f, 2048.0f, true),
        Register("r_shadowMapSizeMedium", "128", LegacyLatch, 32.0f, 2048.0f, true),
        Register("r_shadowMapSizeLow", "64", LegacyLatch, 32.0f, 2048.0f, true),
        Copy(StepKind::CopyShadowSizes, "shadowMapSize"),
        Register("r_shadowMapSizeSunUltra", "1024", LegacyLatch, 32.0f, 2048.0f, true),
        Register("r_shadowMapSizeSunVeryHigh", "1024", LegacyLatch, 512.0f, 2048.0f, true),
        Register("r_shadowMapSizeSunHigh", "1024", LegacyLatch, 512.0f, 2048.0f, true),
        Register("r_shadowMapSizeSunMedium", "1024", LegacyLatch, 512.0f, 2048.0f, true),
        Register("r_shadowMapSizeSunLow", "1024", LegacyLatch, 512.0f, 2048.0f, true),
        Copy(StepKind::CopySunShadowSizes, "sunShadowMapSize"),
        Register("r_shadowLodBias", "0", Cheat),
        Register("r_shadowLodScale", "0.8", Cheat),
        Register("r_noShadowPyramids", "0", Cheat),
        Register("r_cullShadowPyramidFaces", "0", Cheat),
        Register("r_noLightFrustums", "1", Cheat),
        Register("r_maxpolys", "10000", LegacyLatch, 600.0f, 30000.0f, true),
        Register("r_maxpolyverts", "100000", LegacyLatch, 3000.0f, 200000.0f, true),
        Register("r_showTris", "0", Cheat),
        Register("r_showSky", "0", Cheat),
        Register("r_showShadowLod", "0", Cheat),
        Register("r_showShadowMaps", "0", Cheat),
        Register("r_showSkeleton", "0", Cheat),
        Register("r_showEntityTransforms", "0", Cheat),
        Register("r_showLightTransforms", "0", Cheat),
        Register("r_showLightInteractions", "0", Cheat),
        Register("r_showLightScissors", "0", Cheat),
        Register("r_showLightBatches", "0", Cheat),
        Register("r_showLightGrid", "0", Cheat),
        Register("r_showLightTiles", "0", Cheat | LegacyLatch),
        Register("r_showBatches", "0", Cheat),
        LatchStep(r_showVertexColors),
        Register("r_showLightMaps", "0", Cheat | LegacyLatch),
        Register("r_showDeluxeMaps", "0", Cheat | LegacyLatch),
        Register("r_showNormalMaps", "0", Cheat | LegacyLatch),
        Register("r_showMaterialMaps", "0", Cheat | LegacyLatch),
        LatchStep(r_showReflectionMaps),
        Register("r_showBspNodes", "0", Cheat),
        LatchStep(r_showGlobalMaterials),
        LatchStep(r_materialDebug),
        Register("r_showParallelShadowSplits", "0", Cheat | LegacyLatch),
    };
    return steps;
}

} // namespace Renderer::detail

// Hands out the live object: a reference kept across a later R_RegisterSettings shows the new
// sizes. Before the first registration the sizes are still zero.
const ShadowMapSizes& R_ShadowMapSizes()
{
    return ShadowSizes();
}

bool GLSL_LogFileOn()
{
    return R_BackEndLogFileOn();
}

// Can run again at a later start. A repeated run does not put the defaults back: a value set in
// the meantime is kept, applied and checked, and the size arrays are filled anew.
void R_RegisterSettings()
{
    std::span<const SettingStep> steps = Renderer::detail::SettingSteps();
    // Walks by index because a copy step needs its own position to find the five steps before it.
    for (size_t i = 0; i < steps.size(); ++i) {
        const SettingStep& step = steps[i];
        switch (step.kind) {
        case StepKind::Register: {
            // For a latched legacy cvar changed since the last start, the waiting value comes into
            // force here, so the range check below sees the new value.
            LegacyCvar* cvar = Cvar_Get(std::string(step.name).c_str(), step.defaultValue, step.flags);
            // The check has to come before the copy step is reached: 4096 in r_shadowMapSizeHigh
            // becomes 2048 here, and 2048 is what gets copied.
            if (step.checked)
                Cvar_CheckRange(cvar, step.min, step.max, step.integral);
            break;
        }
        case StepKind::Latch:
            // Puts a waiting change into force and holds later ones back until the next run. With
            // r_lightMode at 3, setting it to 1 leaves Get() at 3 until this line runs for it
            // again.
            Cvar::Latch(*step.proxy);
            break;
        case StepKind::CopyShadowSizes:
            // Passes the copy step's own index, so the window of five ends at the step before it.
            CopySizes(steps, i, ShadowSizes().shadowMapSize);
            break;
        case StepKind::CopySunShadowSizes:
            CopySizes(steps, i, ShadowSizes().sunShadowMapSize);
            break;
        }
    }
}
