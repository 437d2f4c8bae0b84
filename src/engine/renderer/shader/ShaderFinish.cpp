/*
 * Turns the work record left by parsing into a permanent shader. The stages are validated, sorted,
 * merged into fewer stages and given their feature switches, all in place in the one shared
 * record, which is then copied out. Passes switch a stage off by clearing its enabled flag, and a
 * compaction closes the gaps before the next pass that counts on numStages. The same record is
 * afterwards cut down to a single stage to make the depth companion, so whatever is needed from
 * the full stage list has to be read before that.
 */
#include "engine/renderer/shader/ShaderFinish.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/program/GLSLDeformShaders.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/ImageParameters.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/shader/ShaderSettings.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/shader/StageMaps.h"
#include "engine/renderer/shader/StageRenderers.h"
#include "engine/renderer/shader/StageValidation.h"
#include "engine/renderer/shader/detail/ScriptWords.h"
#include "engine/renderer/shader/detail/StageFeatures.h"
#include "engine/renderer/shader/detail/WorkShader.h"
#include "engine/sys/GLimp.h"

namespace {

using namespace Renderer::detail;

bool HasBlendFactors(const shaderStage_t& stage)
{
    return (stage.glStateBits & GLS_BLEND_BITS) != 0;
}

bool IsType(const shaderStage_t& stage, std::initializer_list<int> types)
{
    return std::find(types.begin(), types.end(), stage.stageType) != types.end();
}

bool AnyStage(const WorkShader& work, int from, bool (*test)(const shaderStage_t&))
{
    // Looks no further than numStages, so the record must have been compacted since stages were
    // last switched off.
    for (int i = from; i < work.numStages; i++) {
        if (test(work.stages[i]))
            return true;
    }
    return false;
}

// A stage as a light shader's added stage and the depth pre-pass need it: empty, with the
// normal scale every parsed stage starts from.
void ResetStage(shaderStage_t& stage, texMod_t* texMods)
{
    stage = shaderStage_t {};
    stage.normalScale[0] = stage.normalScale[1] = stage.normalScale[2] = 1.0f;
    stage.bundles[0].texModList = texMods;
}

// Light shaders start with their falloff along the light's axis.
void AddLightAttenuation(WorkShader& work)
{
    // A script whose first stage is already the XZ falloff keeps its own; otherwise one is
    // inserted in front.
    if (work.stages[0].stageType != ST_ATTENUATIONMAP_XZ) {
        // Slots 0 to 14 move to 1 to 15, and what stood in slot 15 is overwritten. The copy runs
        // from the back because source and destination overlap.
        std::move_backward(work.stages, work.stages + kMaxShaderStages - 1, work.stages + kMaxShaderStages);
        shaderStage_t& first = work.stages[0];
        // The moved stages keep their own blocks of modifiers; the new one has none.
        ResetStage(first, nullptr);
        first.enabled = true;
        first.stageType = ST_ATTENUATIONMAP_XZ;
        first.rgbGen = CGEN_IDENTITY;
        first.glStateBits = GLS_DEPTHMASK_TRUE;
        first.wrapGiven = true;
        first.imageWrap.s = first.imageWrap.t = WRAP_EDGE_CLAMP;
        const char* falloff = "lights/squarelight1a";
        ShaderLogger().Debug("loading '%s' image as shader", falloff);
        (void)LoadMap(&first, falloff, ST_COLORMAP, TB_COLORMAP);
    }
    // Walks the enabled flags because numStages does not count the inserted stage until
    // FinishShader compacts the record.
    for (int i = 1; i < kMaxShaderStages && work.stages[i].enabled; i++)
        work.stages[i].stageType = ST_ATTENUATIONMAP_XY;
}

float SortValue(const WorkShader& work)
{
    // The order of the tests is their priority. A sort given by the shader outranks polygon offset
    // and anything deduced from the stages, but not sky or forceOpaque: shaderSort 9 together with
    // forceOpaque still gives SS_OPAQUE, 4. A shaderSort of 0 means none was given.
    const shader_t& shader = work.shader;
    const bool sky = shader.hasSkyParms;
    if (work.numStages == 0) {
        if (!sky)
            return SS_FOG;
        if (shader.forceOpaque)
            return SS_OPAQUE;
        return shader.noFog ? SS_ENVIRONMENT_NOFOG : SS_ENVIRONMENT_FOG;
    }
    // One stage with fogOff is enough, and it is asked before forceOpaque, so a sky with both
    // sorts at 5 and not at 4.
    if (sky && AnyStage(work, 0, [](const shaderStage_t& stage) { return stage.fogOff; }))
        return SS_ENVIRONMENT_NOFOG;
    if (shader.forceOpaque)
        return SS_OPAQUE;
    if (sky)
        return shader.noFog ? SS_ENVIRONMENT_NOFOG : SS_ENVIRONMENT_FOG;
    if (shader.shaderSort != 0.0f)
        return shader.shaderSort;
    if (shader.polygonOffset)
        return SS_DECAL;
    const shaderStage_t& first = work.stages[0];
    if (first.stageType == ST_HEATHAZEMAP)
        return SS_BLEND0;
    // A blended first stage that writes depth sorts at 7, well ahead of one that does not, at 15.
    if (HasBlendFactors(first))
        return (first.glStateBits & GLS_DEPTHMASK_TRUE) ? SS_SEE_THROUGH : SS_BLEND0;
    // Starts at stage 1 because a heat haze in stage 0 has already returned above.
    if (AnyStage(work, 1, [](const shaderStage_t& stage) { return stage.stageType == ST_HEATHAZEMAP; }))
        return SS_BLEND0;
    return shader.translucent ? SS_DECAL : SS_OPAQUE;
}

// A colour stage followed by a plain light-map stage is drawn as one lit diffuse stage.
void MergeLightMap(WorkShader& work)
{
    const auto plainColour = [](const shaderStage_t& stage) {
        return (stage.rgbGen == CGEN_IDENTITY_LIGHTING || stage.rgbGen == CGEN_IDENTITY)
            && stage.alphaGen == AGEN_IDENTITY;
    };
    shaderStage_t* colour = nullptr;
    // Normal, height, physical and specular stages are passed over, so colour, normal, light map
    // still merges. Any other stage in the way ends the search with nothing changed: the first one
    // left must be a plain colour stage and the next one the light map.
    for (shaderStage_t& stage : work.stages) {
        if (!stage.enabled || IsType(stage, { ST_NORMALMAP, ST_HEIGHTMAP, ST_PHYSICALMAP, ST_SPECULARMAP }))
            continue;
        if (!colour) {
            if (!IsType(stage, { ST_COLORMAP, ST_COLLAPSE_COLORMAP }) || !plainColour(stage) || stage.tcGenEnvironment)
                return;
            colour = &stage;
            continue;
        }
        if (stage.stageType != ST_LIGHTMAP || !plainColour(stage) || (stage.glStateBits & 0x700000))
            return;
        // Runs before IndexStages so that a new ST_DIFFUSEMAP is found there as the diffuse stage.
        // ST_COLLAPSE_DIFFUSEMAP has no slot in that index, so a stage that was already collapsed
        // does not become the target of CollapseLighting.
        colour->stageType = colour->stageType == ST_COLORMAP ? ST_DIFFUSEMAP : ST_COLLAPSE_DIFFUSEMAP;
        stage.enabled = false;
        return;
    }
}

// The first enabled stage of each kind that the collapsing passes combine.
struct StageIndex {
    shaderStage_t* glow = nullptr;
    shaderStage_t* diffuse = nullptr;
    shaderStage_t* normal = nullptr;
    shaderStage_t* physical = nullptr;
    shaderStage_t* specular = nullptr;
    shaderStage_t* reflection = nullptr;
    shaderStage_t* lightMap = nullptr;
};

StageIndex IndexStages(WorkShader& work)
{
    // The slots point into the work record's stage array. They hold only while no stage changes
    // place, so no compaction may come between this and the last collapsing pass.
    StageIndex index;
    struct Kind {
        int stageType;
        shaderStage_t* StageIndex::*slot;
        const char* warning;
    };
    static constexpr Kind kKinds[] = {
        { ST_GLOWMAP, &StageIndex::glow, "more than one glow map stage in shader '%s'" },
        { ST_DIFFUSEMAP, &StageIndex::diffuse, "more than one diffuse map stage in shader '%s'" },
        { ST_NORMALMAP, &StageIndex::normal, "more than one normal map stage in shader '%s'" },
        { ST_PHYSICALMAP, &StageIndex::physical, "more than one physical map stage in shader '%s'" },
        { ST_SPECULARMAP, &StageIndex::specular, "more than one specular map stage in shader '%s'" },
        { ST_REFLECTIONMAP, &StageIndex::reflection, "more than one reflection map stage in shader '%s'" },
        { ST_LIGHTMAP, &StageIndex::lightMap, "more than one lightmap stage in shader '%s'" },
    };
    for (shaderStage_t& stage : work.stages) {
        if (!stage.enabled)
            continue;
        for (const Kind& kind : kKinds) {
            if (stage.stageType != kind.stageType)
                continue;
            // The first stage of a kind keeps the slot. A second one is only warned about: it
            // stays enabled and goes on as a stage of its own.
            if (index.*kind.slot)
                ShaderLogger().Warn(kind.warning, work.shader.name);
            else
                index.*kind.slot = &stage;
        }
    }
    return index;
}

void CollapseReflection(StageIndex& index, const char* shaderName)
{
    // Runs ahead of CollapseLighting and takes the normal map away from it. With reflection,
    // diffuse and normal stages present, the normal map ends up in the reflection stage, and the
    // cleared slot keeps the diffuse stage from folding it in as well.
    if (!index.reflection || !index.normal)
        return;
    ShaderLogger().Debug("found reflection collapsible stage in shader '%s':", shaderName);
    index.reflection->stageType = ST_COLLAPSE_REFLECTIONMAP;
    index.reflection->collapseKind = 4;
    // A separate map stage carries its image in the colour bundle, whatever its kind, so that is
    // the bundle to copy from.
    index.reflection->bundles[TB_NORMALMAP] = index.normal->bundles[TB_COLORMAP];
    index.normal->enabled = false;
    index.normal = nullptr;
}

// Separate normal, specular, physical and glow stages become bundles of the diffuse stage.
void CollapseLighting(StageIndex& index, const char* shaderName)
{
    // Both maps would go into the one TB_MATERIALMAP bundle, so just one can stay; the specular
    // stage wins. This is settled even when there is no diffuse stage to merge into.
    if (index.specular && index.physical) {
        ShaderLogger().Warn("Supposedly you shouldn't have both specularMap and physicalMap (in shader '%s')?", shaderName);
        index.physical->enabled = false;
        index.physical = nullptr;
    }
    shaderStage_t* diffuse = index.diffuse;
    // Without a diffuse stage nothing is folded, and the separate stages stay enabled.
    if (!diffuse || !(index.glow || index.physical || index.specular || index.normal))
        return;
    // Only a physical map makes kind 3, which DecideLightingFeatures later reads to tell how to
    // use the material bundle. A diffuse stage with just a glow or normal map counts as kind 2.
    if (index.physical) {
        ShaderLogger().Debug("found PBR lighting collapsible stage in shader '%s'", shaderName);
        diffuse->collapseKind = 3;
    } else {
        ShaderLogger().Debug("found Phong lighting collapsible stage in shader '%s'", shaderName);
        diffuse->collapseKind = 2;
    }
    if (shaderStage_t* normal = index.normal) {
        // The scale, format and height flag must travel with the image, because
        // DecideLightingFeatures reads them from the stage that holds the normal map.
        diffuse->bundles[TB_NORMALMAP] = normal->bundles[TB_COLORMAP];
        diffuse->normalIntensityExpression = normal->normalIntensityExpression;
        std::copy(std::begin(normal->normalScale), std::end(normal->normalScale), diffuse->normalScale);
        std::copy(std::begin(normal->normalFormat), std::end(normal->normalFormat), diffuse->normalFormat);
        diffuse->heightMapInNormalMap = normal->heightMapInNormalMap;
        normal->enabled = false;
    }
    if (shaderStage_t* specular = index.specular) {
        diffuse->bundles[TB_MATERIALMAP] = specular->bundles[TB_COLORMAP];
        diffuse->specularExponentMinExpression = specular->specularExponentMinExpression;
        diffuse->specularExponentMaxExpression = specular->specularExponentMaxExpression;
        specular->enabled = false;
    }
    if (shaderStage_t* physical = index.physical) {
        diffuse->bundles[TB_MATERIALMAP] = physical->bundles[TB_COLORMAP];
        physical->enabled = false;
    }
    if (shaderStage_t* glow = index.glow) {
        diffuse->bundles[TB_GLOWMAP] = glow->bundles[TB_COLORMAP];
        glow->enabled = false;
    }
}

bool IsLightingStage(const shaderStage_t& stage)
{
    return IsType(stage, { ST_DIFFUSEMAP, ST_COLLAPSE_DIFFUSEMAP, ST_LIGHTMAP });
}

// The settings that switch stage kinds off, and the built-in images some kinds show.
void ApplyStageSwitches(WorkShader& work)
{
    // Keeps the stages up to and including the first lighting stage and drops those behind it:
    // glow, diffuse, blend leaves glow and diffuse. The early return means none of the switches
    // below apply in this mode, so light-map stages keep their own image.
    if (SettingOn("r_showLightMaps", 0.0f)) {
        bool lightingSeen = false;
        for (int i = 0; i < work.numStages; i++) {
            shaderStage_t& stage = work.stages[i];
            if (lightingSeen)
                stage.enabled = false;
            else if (IsLightingStage(stage))
                lightingSeen = true;
        }
        return;
    }
    const glconfig2_t& config = GLimp_Config2();
    const bool attenuation = config.realtimeLighting && r_realtimeLightingRenderer.Get() == 0;
    for (int i = 0; i < work.numStages; i++) {
        shaderStage_t& stage = work.stages[i];
        switch (stage.stageType) {
        case ST_REFLECTIONMAP:
        case ST_COLLAPSE_REFLECTIONMAP:
            // Combined with the old value so that a setting can switch a stage off but cannot
            // bring back a disabled one.
            stage.enabled = stage.enabled && ReflectionMapping();
            break;
        case ST_REFRACTIONMAP:
        case ST_DISPERSIONMAP:
            stage.enabled = false;
            break;
        case ST_HEATHAZEMAP:
            stage.enabled = stage.enabled && SettingOn("r_heatHaze", 1.0f);
            break;
        case ST_LIQUIDMAP:
            // FinishShader has by now moved the liquid's map to the normal bundle and emptied the
            // colour bundle, so the stage that stands in for it needs a colour image.
            if (!SettingOn("r_liquidMapping", 0.0f)) {
                stage.stageType = ST_COLLAPSE_DIFFUSEMAP;
                stage.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
            }
            break;
        case ST_LIGHTMAP:
            stage.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
            break;
        case ST_ATTENUATIONMAP_XY:
        case ST_ATTENUATIONMAP_XZ:
            stage.enabled = stage.enabled && attenuation;
            break;
        default:
            break;
        }
    }
}

bool IsUnlit(const WorkShader& work)
{
    // One lit stage makes the whole shader lit, so FinishStages asks this once, before its loop
    // over the stages.
    for (int i = 0; i < work.numStages; i++) {
        if (IsType(work.stages[i],
                { ST_DIFFUSEMAP, ST_COLLAPSE_DIFFUSEMAP, ST_LIGHTMAP, ST_STYLELIGHTMAP, ST_STYLECOLORMAP }))
            return false;
    }
    return true;
}

// Which of its maps a stage uses, from the maps present and the renderer's switches.
void DecideLightingFeatures(shaderStage_t& stage, const shader_t& shader, int stageNumber)
{
    const glconfig2_t& config = GLimp_Config2();
    const bool normal = stage.bundles[TB_NORMALMAP].images[0] != nullptr;
    const bool material = stage.bundles[TB_MATERIALMAP].images[0] != nullptr;
    const bool height = stage.bundles[TB_HEIGHTMAP].images[0] != nullptr;
    const bool glow = stage.bundles[TB_GLOWMAP].images[0] != nullptr;

    bool reliefAsked = false;
    // The height can come from the normal map itself or from a map of its own. The flag for the
    // first case means nothing without a normal map, so it is cleared in the other branch.
    if (normal && stage.heightMapInNormalMap) {
        stage.useNormalMap = config.normalMapping;
        stage.useDeluxeMap = config.deluxeMapping;
        reliefAsked = true;
    } else {
        stage.heightMapInNormalMap = false;
        stage.useNormalMap = config.normalMapping && normal;
        // Deluxe mapping does not depend on normal mapping: with normalMapping off, deluxeMapping
        // on and a material map present, useDeluxeMap is true while useNormalMap is false.
        stage.useDeluxeMap = stage.useNormalMap ? config.deluxeMapping : config.deluxeMapping && (normal || material);
        reliefAsked = height;
    }
    stage.useReliefMap = config.reliefMapping && !shader.parallaxOff && reliefAsked;
    stage.useGlowMap = GlowMapping() && glow;
    // Specular and physical maps share one bundle, so at most one of the two flags may be set, and
    // collapseKind says which.
    if (stage.collapseKind == 3) {
        stage.usePhysicalMap = config.physicalMapping && material;
        stage.useSpecularMap = false;
    } else {
        stage.useSpecularMap = config.specularMapping && material;
        stage.usePhysicalMap = false;
    }
    // Any state bit besides the depth mask counts here, so a blended stage loses its relief
    // mapping just as an alpha-tested one does.
    if (stage.useReliefMap && (stage.glStateBits & ~GLS_DEPTHMASK_TRUE)) {
        ShaderLogger().Debug("Workaround: disabling relief mapping for stage %d in shader '%s' because of alpha mask",
            stageNumber, shader.name);
        stage.useReliefMap = false;
    }
    if (stage.heightMapInNormalMap && !stage.useNormalMap && !stage.useReliefMap)
        stage.heightMapInNormalMap = false;
    if (!stage.useNormalMap)
        stage.bundles[TB_NORMALMAP].images[0] = builtinImages.flatImage;
    // With specular mapping on, a stage that has no usable material map gets a black one. That
    // covers a kind 3 stage while physicalMapping is off: its physical map is replaced and so is
    // not read as a specular map.
    if (!stage.useSpecularMap && !stage.usePhysicalMap && config.specularMapping) {
        stage.useSpecularMap = true;
        stage.bundles[TB_MATERIALMAP].images[0] = builtinImages.blackImage;
    }
    if (!stage.useGlowMap)
        stage.bundles[TB_GLOWMAP].images[0] = builtinImages.blackImage;
    // The format is multiplied into the scale in place, so this may run only once per stage. A
    // scale of 2, 2, 1 with a format of 1, -1, 1 becomes 2, -2, 1. The third factor is applied
    // only when the height shares the normal map.
    if (normal) {
        R_DefaultNormalFormat(&stage, 1, 1, 1);
        stage.normalScale[0] *= stage.normalFormat[0];
        stage.normalScale[1] *= stage.normalFormat[1];
        if (stage.heightMapInNormalMap)
            stage.normalScale[2] *= stage.normalFormat[2];
    }
}

void FinishStages(WorkShader& work)
{
    const shader_t& shader = work.shader;
    const bool unlit = IsUnlit(work);
    // The deforms belong to the shader, so one program index is worked out and given to all its
    // stages; 0 stands for no deforms.
    const int deformIndex = shader.deformCount ? GLSL_GetDeformShaderIndex(shader.deformSlots, shader.deformCount) : 0;
    for (int i = 0; i < work.numStages; i++) {
        shaderStage_t& stage = work.stages[i];
        stage.deformProgramIndex = deformIndex;
        const uint32_t source = stage.glStateBits & GLS_SRCBLEND_BITS;
        // A stage that multiplies by the colour already drawn is not marked unlit, even in an
        // unlit shader. In a shader sorted as a decal, blended stages are not marked either.
        stage.unlitShaderStage = unlit && source != GLS_SRCBLEND_DST_COLOR;
        if (shader.shaderSort == static_cast<float>(SS_DECAL))
            stage.unlitShaderStage = stage.unlitShaderStage && !HasBlendFactors(stage);
        DecideLightingFeatures(stage, shader, i);
    }
}

void RaiseMaterialStages(int numStages)
{
    // The count feeds the generated world commands, so it stays fixed once they exist.
    if (!GLimp_Config2().hasMaterialSystem || materialSystem.generatedWorldCommandBuffer)
        return;
    // One id more than stages: a surface with a depth pre-pass companion lists the
    // companion's command first. In fours, so that a descriptor's std430 stride stays
    // its size.
    const int rounded = (numStages + 1 + 3) & ~3;
    // The maximum only grows. Three stages give 4, four give 8, and a full sixteen give 20.
    materialSystem.maxStages = static_cast<uint8_t>(std::max<int>(materialSystem.maxStages, rounded));
}

// The pass that lays down depth before the colour stages, made from the work record of the
// permanent shader. Null when the shader gets none.
shader_t* MakeDepthShader(WorkShader& work)
{
    shader_t& shader = work.shader;
    // Rewrites the work record from here on, name included, so the colour shader must already have
    // been copied out of it.
    if (shader.hasSkyParms || work.numStages == 0 || shader.shaderType == SHADER_2D || shader.polygonOffset)
        return nullptr;
    const shaderStage_t& first = work.stages[0];
    // Only a first stage that writes depth itself, and does not merely test for equal depth, has
    // something to lay down in advance.
    if (!(first.glStateBits & GLS_DEPTHMASK_TRUE) || (first.glStateBits & GLS_DEPTHFUNC_EQUAL))
        return nullptr;
    const char* suffix = "$depth";
    // The suffix has 6 characters and the terminator needs one more, so a name of up to MAX_QPATH
    // - 7 characters fits.
    if (std::strlen(shader.name) + std::strlen(suffix) >= MAX_QPATH) {
        ShaderLogger().Warn("%s Shader name %s%s length longer than MAX_QPATH %d", "FinishShader", shader.name, suffix,
            MAX_QPATH);
        return nullptr;
    }
    Zk_strcat(shader.name, sizeof(shader.name), suffix);

    for (int i = 1; i < kMaxShaderStages; i++)
        work.stages[i].enabled = false;
    work.numStages = 1;
    shaderStage_t& stage = work.stages[0];
    stage.stageType = ST_COLORMAP;
    shader.shaderSort = SS_DEPTH;
    // Only the blend bits are dropped. The alpha test stays, so that the holes it cuts are missing
    // from the depth too.
    stage.glStateBits = (stage.glStateBits & ~GLS_BLEND_BITS) | GLS_COLORMASK_BITS;

    const ShaderTable& table = R_ShaderTable();
    if (!(stage.glStateBits & GLS_ATEST_BITS)) {
        // With no alpha test, deform or special culling the shape alone matters, so such shaders
        // share the default shader's companion. That pointer may be null, which the caller takes
        // as no depth pass. Until a default shader exists, a companion is built below instead.
        if (shader.cullMode == 0 && shader.deformCount == 0 && table.defaultShader)
            return table.defaultShader->depthPrepassShader;
        // Without an alpha test the image cannot change which pixels write depth, so texture
        // modifiers, coordinate generation and colours are all set back to plain values.
        for (stageBundle_t& bundle : stage.bundles)
            bundle.texModCount = 0;
        stage.tcGenEnvironment = stage.tcGenLightmap = false;
        stage.bundles[TB_COLORMAP].images[0] = builtinImages.whiteImage;
        stage.bundles[TB_COLORMAP].frameCount = 0;
        stage.rgbGen = CGEN_IDENTITY;
        stage.alphaGen = AGEN_IDENTITY;
    }
    // The stage was retyped above, so its renderers are chosen again before the record is copied.
    R_SetStageRenderers();
    return MakeShaderPermanent();
}

// Each named alternative becomes the handle of the shader of that name, 0 for a default
// one. Runs on the permanent shader: every lookup resets the work record.
void ResolveAlternatives(shader_t& shader)
{
    // Starts at 1 because writing a handle into entry 0 would destroy the flags that
    // registrationFlags() returns, which each lookup below passes on.
    for (int i = 1; i < kMaxAltShaders; i++) {
        altShader_t& alternative = shader.whenAlternatives[i];
        if (!alternative.name)
            continue;
        const shader_t* found = R_FindShader(
            alternative.name, static_cast<shaderType_t>(shader.shaderType), shader.registrationFlags());
        alternative.index = found->isDefault ? 0 : found->handle;
    }
}

} // namespace

void R_CompactShaderStages()
{
    // Enabled stages keep their order, which matters because SortValue and the depth pass look at
    // stage 0. With slots 0, 2 and 3 enabled, 2 moves to 1, 3 moves to 2, and numStages becomes 3.
    // The source is disabled only after the copy, so the copy stays enabled.
    WorkShader& work = R_WorkShader();
    int count = 0;
    for (int i = 0; i < kMaxShaderStages; i++) {
        if (!work.stages[i].enabled)
            continue;
        if (i != count) {
            work.stages[count] = work.stages[i];
            work.stages[i].enabled = false;
        }
        count++;
    }
    work.numStages = count;
}

shader_t* FinishShader()
{
    WorkShader& work = R_WorkShader();
    shader_t& shader = work.shader;
    // A range of 0 means the shader gave none.
    if (shader.portalRange == 0.0f)
        shader.portalRange = r_portalDefaultRange.Get();
    if (shader.shaderType == SHADER_LIGHT)
        AddLightAttenuation(work);
    R_CompactShaderStages();

    for (int i = 0; i < work.numStages; i++) {
        shaderStage_t& stage = work.stages[i];
        // Asked before merging and collapsing, while light-map and normal-map stages still stand
        // on their own. Sky shaders are left out.
        if (!shader.hasSkyParms
            && IsType(stage,
                { ST_DIFFUSEMAP, ST_NORMALMAP, ST_LIGHTMAP, ST_STYLELIGHTMAP, ST_STYLECOLORMAP, ST_COLLAPSE_DIFFUSEMAP }))
            shader.interactLight = true;
        R_ValidateStage(&stage);
        if (shader.forceOpaque && stage.enabled)
            stage.glStateBits |= GLS_DEPTHMASK_TRUE;
    }
    // Validation may have switched stages off, and SortValue needs the first live stage in slot 0.
    R_CompactShaderStages();
    shader.shaderSort = SortValue(work);
    // With shadow mapping on, an alpha-tested shader loses its noShadows.
    if (GLimp_Config2().shadowMapping && shader.noShadows && shader.hasAlphaTestStage)
        shader.noShadows = false;

    MergeLightMap(work);
    StageIndex index = IndexStages(work);
    for (shaderStage_t& stage : work.stages) {
        if (stage.enabled && IsType(stage, { ST_HEATHAZEMAP, ST_LIQUIDMAP })) {
            // Heat haze and liquid stages are parsed with their map in the colour bundle but use
            // it as a normal map. The move has to come before DecideLightingFeatures, which looks
            // for it in the normal bundle.
            stage.bundles[TB_NORMALMAP] = stage.bundles[TB_COLORMAP];
            stage.bundles[TB_COLORMAP] = stageBundle_t {};
        }
    }
    CollapseReflection(index, shader.name);
    CollapseLighting(index, shader.name);

    // The collapsing passes are done with their stage pointers, so stages may move again, and the
    // switches then see only live ones.
    R_CompactShaderStages();
    ApplyStageSwitches(work);
    R_CompactShaderStages();
    FinishStages(work);

    R_CompactShaderStages();
    R_SetStageRenderers();
    const ShaderTable& table = R_ShaderTable();
    const bool makingDefault = !table.defaultShader;
    shader_t* permanent = MakeShaderPermanent();
    // A full table hands back the default shader, whose entries must stay as they are.
    if (!makingDefault && permanent == table.defaultShader)
        return permanent;
    // Must come before MakeDepthShader, which sets numStages to 1.
    RaiseMaterialStages(work.numStages);
    shader_t* depth = MakeDepthShader(work);
    // A full table hands back the default shader: no depth pass then.
    if (depth && depth != table.defaultShader) {
        permanent->depthPrepassShader = depth;
        // The pre-pass writes the depth.
        permanent->stageList[0].glStateBits &= ~GLS_DEPTHMASK_TRUE;
    }
    ResolveAlternatives(*permanent);
    return permanent;
}
