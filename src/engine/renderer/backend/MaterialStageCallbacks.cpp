// The material system's callbacks per stage kind (material/MaterialStages.h). They live
// beside the ordinary stage renderers because a stage's data is the uniforms its renderer
// would set, worked out by the same stage computations.
#include "engine/renderer/material/MaterialStages.h"

#include "engine/renderer/backend/LightTiles.h"
#include "engine/renderer/backend/StageComputations.h"
#include "engine/renderer/backend/StageRenderers.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/detail/ReflectiveSpecular.h"
#include "engine/renderer/backend/detail/StageFrame.h"
#include "engine/renderer/backend/detail/StageUniforms.h"
#include "engine/renderer/frontend/SortKey.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/AnimatedImage.h"
#include "engine/renderer/shader/ExpressionEval.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/CubeProbes.h"
#include "engine/renderer/world/WorldState.h"

using Renderer::detail::BindSampler;
using Renderer::detail::SetColorModulation;

// A family whose program was not made leaves the material without one: its stages are drawn
// by no material.
namespace {

// Stage indexes count in this shader's list, so the update callbacks must look their stage up here
// and not in surface.shader, whose list may differ when a remap is set. One remap is followed, not
// a chain of them.
shader_t& DrawnShader(const drawSurf_t& surface)
{
    return surface.shader->remapTarget ? *surface.shader->remapTarget : *surface.shader;
}

// The product at the top of the matrix stack, so the view's matrices must be loaded before a
// material is bound or its data written.
const float* ModelViewProjection()
{
    return glState.modelViewProjectionMatrix[glState.stackIndex];
}

// The tessellator's fields that the stage computations read, for the surface whose data is
// written: a world surface's data is worked out once, outside any batch.
void TakeSurface(drawSurf_t& surface)
{
    // The stage range comes from the same remapped shader as the stage being written, so that the
    // two agree.
    tess.surfaceShader = &DrawnShader(surface);
    tess.surfaceStages = tess.surfaceShader->stageList;
    tess.surfaceLastStage = tess.surfaceShader->stageEnd;
    tess.bspSurface = surface.bspSurface;
    // The key keeps the lightmap plus one, 0 for none.
    tess.lightmapNum = static_cast<int16_t>(static_cast<int>((surface.sort & kSortLightmapMask) >> kSortLightmapShift) - 1);
    tess.currentDrawSurf = &surface;
}

// Whether the stage's block is to be written now: always for a stage whose data changes from
// frame to frame, once for the others.
bool TakeStage(drawSurf_t& surface, uint32_t stageIndex)
{
    MaterialSurfaceStage& stage = MaterialSurface::Of(&surface).stages[stageIndex];
    if (stage.initialized && !stage.dynamic)
        return false;
    // Marked before anything is written: a caller that gets true must go on to WriteBlock, because
    // a stage that is not dynamic is never offered again.
    stage.initialized = true;
    TakeSurface(surface);
    return true;
}

// Copies the uniform values now held by the material's program into the surface's own block, so it
// comes last, after every setter. The stride counts 32-bit words and the stored offset counts
// blocks: with a size of 20, a padding of 4 and block 3, writing starts at word 72, byte 288. The
// widening to size_t keeps the product from wrapping at 32 bits.
void WriteBlock(uint32_t* mappedWords, const Material& material, drawSurf_t& surface, uint32_t stageIndex)
{
    const uint32_t stride = material.shader->std430Size + material.shader->padding;
    const uint32_t block = MaterialSurface::Of(&surface).stages[stageIndex].materialsSSBOOffset;
    material.shader->WriteUniformsToBuffer(reinterpret_cast<uint8_t*>(mappedWords + static_cast<size_t>(stride) * block));
}

// Each uniform is a base class of the program with its own SetValue, hence the qualified calls
// throughout; a program without the named uniform does not compile here. The flag settles what a
// dpDepthScale of 0 means: with an evaluated scale of 0.05, true gives 0.05 and false gives 0.
// With a dpDepthScale of 2 both give 0.1. Light mapping passes false, reflection and liquid pass
// true.
template <typename Program>
void SetReliefMapping(Program& program, const shaderStage_t& stage, const shader_t& shader, int heightUnit,
    bool scaleOnlyWhenGiven)
{
    const float depthScale = Tess_EvalExpression(stage.depthScaleExpression, R_BackEndSettings().reliefDepthScale);
    program.u_ReliefDepthScale::SetValue(
        scaleOnlyWhenGiven && shader.dpDepthScale == 0.0f ? depthScale : depthScale * shader.dpDepthScale);
    program.u_ReliefOffsetBias::SetValue(shader.dpOffsetBias);
    // Heights kept in the normal map come with that texture, so there is no separate height image
    // to bind.
    if (!stage.heightMapInNormalMap)
        BindSampler(static_cast<u_HeightMap&>(program), heightUnit, stage.bundles[TB_HEIGHTMAP].images[0]);
}

template <typename Program>
void SetNormalScale(Program& program, const shaderStage_t& stage)
{
    vec3_t normalScale;
    Tess_ComputeNormalScale(stage, normalScale);
    program.u_NormalScale::SetValue(normalScale);
}

// Sends the span and the minimum, not the two limits: exponents from 4 to 64 go out as {60, 4}.
template <typename Program>
void SetSpecularExponent(Program& program, const shaderStage_t& stage)
{
    const backEndSettings_t settings = R_BackEndSettings();
    const float least = Tess_EvalExpression(stage.specularExponentMinExpression, settings.specularExponentMin);
    const float most = Tess_EvalExpression(stage.specularExponentMaxExpression, settings.specularExponentMax);
    const float exponent[2] = {most - least, least};
    program.u_SpecularExponent::SetValue(exponent);
}

// Model matrix of the entity being drawn and the current matrix product. The bind callbacks set
// these for the whole material, and some update callbacks set them again before writing a block.
template <typename Program>
void SetWorldMatrices(Program& program)
{
    program.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);
    program.u_ModelViewProjectionMatrix::SetValue(false, ModelViewProjection());
}

// Macros are state of the one program object that all generic materials share. They must be set
// from the material again before each GetProgram or BindProgram; otherwise the permutation picked
// would be that of whichever material came last.
void ApplyGenericMacros(const Material& material)
{
    GLShader_genericMaterial& program = *gl_genericMaterialShader;
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(material.vertexAnimation);
    program.GLCompileMacro_USE_TCGEN_ENVIRONMENT::SetMacro(material.tcGenEnvironment);
    program.GLCompileMacro_USE_TCGEN_LIGHTMAP::SetMacro(material.tcGenLightmap);
    program.GLCompileMacro_USE_DEPTH_FADE::SetMacro(material.hasDepthFade);
}

// Works on the shared light mapping program as ApplyGenericMacros does on its own. All the choices
// come from fields the process callback stored, so processing, binding and updating reach the same
// permutation.
void ApplyLightMappingMacros(const Material& material, bool bspSurface)
{
    GLShader_lightMappingMaterial& program = *gl_lightMappingMaterialShader;
    program.GLCompileMacro_USE_BSP_SURFACE::SetMacro(bspSurface);
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(material.vertexAnimation);
    program.GLCompileMacro_USE_DELUXE_MAPPING::SetMacro(material.enableDeluxeMapping);
    program.GLCompileMacro_USE_GRID_LIGHTING::SetMacro(material.enableGridLighting);
    program.GLCompileMacro_USE_GRID_DELUXE_MAPPING::SetMacro(material.enableGridDeluxeMapping);
    program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetMacro(material.enableHeightMapInNormalMap);
    program.GLCompileMacro_USE_RELIEF_MAPPING::SetMacro(material.enableReliefMapping);
    program.GLCompileMacro_USE_REFLECTIVE_SPECULAR::SetMacro(material.enableReflectiveSpecular);
    program.GLCompileMacro_USE_PHYSICAL_MAPPING::SetMacro(material.enablePhysicalMapping);
}

// Keeps the stage's relief choices on the material, because the bind callbacks get no stage and
// must set the macros from the material alone.
void ApplyReliefMacros(Material& material, const shaderStage_t& stage)
{
    material.enableHeightMapInNormalMap = stage.heightMapInNormalMap;
    material.enableReliefMapping = stage.useReliefMap;
}

} // namespace

// Stores what selects the permutation, then sets the macros, then asks for the program: GetProgram
// answers for the macros as they stand, so the order matters. The material keeps the fields for
// BindShaderGeneric3D, which repeats the choice.
void ProcessMaterialGeneric3D(Material* material, shaderStage_t* stage, drawSurf_t*)
{
    if (!gl_genericMaterialShader)
        return;
    material->shader = gl_genericMaterialShader;
    material->deformIndex = stage->deformProgramIndex;
    // No vertex animation goes with the interpolation factor of 0 that the update callback writes.
    material->vertexAnimation = false;
    material->tcGenEnvironment = stage->tcGenEnvironment;
    material->tcGenLightmap = stage->tcGenLightmap;
    material->hasDepthFade = stage->depthFadeGiven;
    ApplyGenericMacros(*material);
    material->program = gl_genericMaterialShader->GetProgram(material->deformIndex);
}

// Sets what holds for every surface of the material. View values belong here and not in the
// surface blocks, since the block of a stage that is not dynamic is written once while the eye
// moves from frame to frame.
void BindShaderGeneric3D(Material* material)
{
    GLShader_genericMaterial& program = *gl_genericMaterialShader;
    ApplyGenericMacros(*material);
    program.BindProgram(material->deformIndex);
    // Only the permutation with environment texture coordinates needs the eye's position and up
    // axis.
    if (material->tcGenEnvironment) {
        program.u_ViewOrigin::SetValue(backEnd.orientation.viewOrigin);
        program.u_ViewUp::SetValue(backEnd.orientation.axis[2]);
    }
    SetWorldMatrices(program);
}

// Works out the stage's uniforms as the ordinary renderer would, then copies them to the buffer.
// Nothing is touched when TakeStage declines; when it accepts, it has also filled the tessellator
// fields that the colour, texture matrix and lightmap steps below read.
void UpdateSurfaceDataGeneric3D(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex)
{
    if (!TakeStage(*surface, stageIndex))
        return;
    shaderStage_t& stage = DrawnShader(*surface).stageList[stageIndex];
    GLShader_genericMaterial& program = *gl_genericMaterialShader;
    // Another material of the family may have been handled since this one, so the shared program
    // is brought back to this permutation first.
    ApplyGenericMacros(*material);
    program.BindProgram(material->deformIndex);
    SetWorldMatrices(program);
    program.SetUniform_AlphaTest(stage.glStateBits);
    // The map's factor applies to unlit stages alone; any other generic stage gets 1, which
    // changes nothing.
    program.u_InverseLightFactor::SetValue(stage.unlitShaderStage ? R_WorldState().mapInverseLightScale : 1.0f);
    Tess_ComputeColor(stage);
    SetColorModulation(program, stage.rgbGen, stage.alphaGen);
    // Must precede the next line, which reads the matrices this leaves in tess.svars.
    Tess_ComputeTexMatrices(stage);
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
    if (stage.stageType == ST_STYLELIGHTMAP) {
        const std::vector<image_t*>& lightmaps = R_WorldState().lightmapImages;
        // White stands in when the surface has no lightmap or its number is past the list: with
        // three lightmaps, 2 is used while -1 and 3 give white.
        const bool listed = tess.lightmapNum >= 0 && static_cast<size_t>(tess.lightmapNum) < lightmaps.size();
        BindSampler(static_cast<u_ColorMap&>(program), 0, listed ? lightmaps[tess.lightmapNum] : builtinImages.whiteImage);
    } else {
        // The handle written is that of the frame showing now, so an animated image moves on only
        // in a stage that is dynamic and so written every time.
        program.u_ColorMap::SetValueBindless(BindAnimatedImage(0, &stage.bundles[TB_COLORMAP]));
    }
    program.u_VertexInterpolation::SetValue(0.0f);
    // The fade compares with the scene's depth, so the depth image is bound only for the stages
    // that have it, matching the USE_DEPTH_FADE macro set from the same field.
    if (stage.depthFadeGiven) {
        BindSampler(static_cast<u_DepthMap&>(program), 1, builtinImages.currentDepthImage);
        program.u_DepthScale::SetValue(stage.depthFadeValue);
    }
    WriteBlock(mappedWords, *material, *surface, stageIndex);
}

// The program is chosen with the surface's BSP flag, and the flag is kept, so that the
// permutation drawn is the one the material was grouped by.
void ProcessMaterialLightMapping(Material* material, shaderStage_t* stage, drawSurf_t* surface)
{
    if (!gl_lightMappingMaterialShader)
        return;
    // LightMappingSourceOf is given only the stage and finds the surface's lightmap through the
    // tessellator, so the surface has to be taken first.
    TakeSurface(*surface);
    const LightMappingSource source = LightMappingSourceOf(*stage);
    material->shader = gl_lightMappingMaterialShader;
    material->deformIndex = stage->deformProgramIndex;
    material->vertexAnimation = false;
    material->bspSurface = surface->bspSurface;
    // These three flags and the images bound in the update callback come from the same function,
    // which keeps the permutation and its textures in step.
    material->enableDeluxeMapping = source.deluxeMapping;
    material->enableGridLighting = source.gridLighting;
    material->enableGridDeluxeMapping = source.gridDirection;
    ApplyReliefMacros(*material, *stage);
    // Needs both a normal map and at least one cube probe, judged by the probe list as it is when
    // the material is processed.
    material->enableReflectiveSpecular = stage->useNormalMap && !R_CubeProbeList().empty();
    material->enablePhysicalMapping = stage->usePhysicalMap;
    ApplyLightMappingMacros(*material, material->bspSurface);
    material->program = gl_lightMappingMaterialShader->GetProgram(material->deformIndex);
}

// Rebuilds the permutation from the material and sets what all its surfaces share: the light
// grid's placement, the eye, the light count and the matrices.
void BindShaderLightMapping(Material* material)
{
    GLShader_lightMappingMaterial& program = *gl_lightMappingMaterialShader;
    ApplyLightMappingMacros(*material, material->bspSurface);
    program.BindProgram(material->deformIndex);
    // The grid's origin and scale belong to the loaded world; without one there is nothing to read
    // them from.
    if (const bspWorld_t* world = R_WorldState().world) {
        program.u_LightGridOrigin::SetValue(world->lightGridGLOrigin);
        program.u_LightGridScale::SetValue(world->lightGridGLScale);
    }
    program.u_ViewOrigin::SetValue(backEnd.orientation.viewOrigin);
    // The count can differ from scene to scene, so it is set at each bind and not left to the
    // surface blocks, which may be written just once.
    program.u_numLights::SetValue(RB_BufferedLightCount());
    SetWorldMatrices(program);
}

// The longest of the update callbacks: it finds where the surface's light comes from, then sets
// colour, light factor and maps to suit, and writes the block at the end. The texture units are
// fixed by use: 0 diffuse, 1 normal, 2 height, 3 material, 4 light, 5 light direction, 6 glow, 7
// and 8 environment.
void UpdateSurfaceDataLightMapping(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex)
{
    if (!TakeStage(*surface, stageIndex))
        return;
    shaderStage_t& stage = DrawnShader(*surface).stageList[stageIndex];
    const shader_t& shader = DrawnShader(*surface);
    const backEndSettings_t settings = R_BackEndSettings();
    GLShader_lightMappingMaterial& program = *gl_lightMappingMaterialShader;
    ApplyLightMappingMacros(*material, material->bspSurface);
    program.BindProgram(material->deformIndex);

    // Reads the tessellator fields that TakeStage has just filled, so it cannot move above that
    // call.
    const LightMappingSource source = LightMappingSourceOf(stage);
    program.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);
    Tess_ComputeColor(stage);
    int colorGen = stage.rgbGen;
    // In colour mode 1 the light comes from the vertex colours: the generator is replaced and the
    // constant red, green and blue are zeroed so that they add nothing. Alpha keeps its computed
    // value. This has to stand between computing the colour and setting the modulation.
    if (source.colorMode == 1) {
        colorGen = CGEN_VERTEX;
        tess.svars.color[0] = tess.svars.color[1] = tess.svars.color[2] = 0.0f;
    }
    SetColorModulation(program, colorGen, stage.alphaGen);
    program.u_VertexInterpolation::SetValue(0.0f);
    // FIXME: with real-time lighting the lights block and u_LightTiles are bound here once the
    // lights reach the back end.
    const float inverseLightFactor = R_WorldState().mapInverseLightScale;
    // The sign carries a second fact beside the size. With a map scale of 0.5, a lit stage whose
    // colour mode is not 0 gets -0.5, while an unlit stage or colour mode 0 gets 0.5.
    program.u_InverseLightFactor::SetValue(
        !stage.unlitShaderStage && source.colorMode != 0 ? -inverseLightFactor : inverseLightFactor);
    program.SetUniform_AlphaTest(stage.glStateBits);
    // The false here lets a dpDepthScale of 0 flatten the relief, unlike in the reflection and
    // liquid callbacks.
    if (stage.useReliefMap)
        SetReliefMapping(program, stage, shader, 2, false);
    BindSampler(static_cast<u_DiffuseMap&>(program), 0, stage.bundles[TB_COLORMAP].images[0]);
    if (stage.stageType != ST_LIGHTMAP) {
        Tess_ComputeTexMatrices(stage);
        program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
    }
    // The normal map is needed even with normal mapping switched off when it also carries the
    // heights.
    if (settings.normalMapping || stage.heightMapInNormalMap)
        BindSampler(static_cast<u_NormalMap&>(program), 1, stage.bundles[TB_NORMALMAP].images[0]);
    if (stage.useNormalMap)
        SetNormalScale(program, stage);
    // Specular and physical mapping read the same texture slot, but the exponent range below is
    // set for specular stages only.
    if (stage.useSpecularMap || stage.usePhysicalMap)
        BindSampler(static_cast<u_MaterialMap&>(program), 3, stage.bundles[TB_MATERIALMAP].images[0]);
    if (stage.useSpecularMap)
        SetSpecularExponent(program, stage);
    // With no probes, both environment samplers still get a valid cube image, plain white, in
    // place of the nearest two.
    if (!R_CubeProbeList().empty()) {
        Renderer::detail::BindNearestProbes(program);
    } else {
        BindSampler(static_cast<u_EnvironmentMap0&>(program), 7, builtinImages.whiteCubeImage);
        BindSampler(static_cast<u_EnvironmentMap1&>(program), 8, builtinImages.whiteCubeImage);
    }
    // Light grid and lightmap share unit 4, as one surface uses only one of them: colour mode 2
    // means the grid, any other mode the lightmap sampler.
    if (source.colorMode == 2)
        BindSampler(static_cast<u_LightGrid1&>(program), 4, source.lightImage);
    else
        BindSampler(static_cast<u_LightMap&>(program), 4, source.lightImage);
    // The same sharing on unit 5 for the light's direction: mode 1 reads it from the grid,
    // otherwise the deluxe map sampler takes the image.
    if (source.directionMode == 1)
        BindSampler(static_cast<u_LightGrid2&>(program), 5, source.directionImage);
    else
        BindSampler(static_cast<u_DeluxeMap&>(program), 5, source.directionImage);
    if (settings.glowMapping)
        BindSampler(static_cast<u_GlowMap&>(program), 6, stage.bundles[TB_GLOWMAP].images[0]);
    // Comes after the last setter, since values set later would miss this surface's block and stay
    // in the program for the next one.
    WriteBlock(mappedWords, *material, *surface, stageIndex);
}

// Called when processing and when binding, each time just before the program is looked up, so that
// both land on the same permutation of the shared program.
void ApplyReflectionMacros(const Material& material)
{
    GLShader_reflectionMaterial& program = *gl_reflectionMaterialShader;
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(material.vertexAnimation);
    program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetMacro(material.enableHeightMapInNormalMap);
    program.GLCompileMacro_USE_RELIEF_MAPPING::SetMacro(material.enableReliefMapping);
}

// Follows the generic pattern: fields first, then macros, then the lookup. The relief choices are
// taken from the stage here because binding sees only the material.
void ProcessMaterialReflection(Material* material, shaderStage_t* stage, drawSurf_t*)
{
    if (!gl_reflectionMaterialShader)
        return;
    material->shader = gl_reflectionMaterialShader;
    material->deformIndex = stage->deformProgramIndex;
    material->vertexAnimation = false;
    ApplyReliefMacros(*material, *stage);
    ApplyReflectionMacros(*material);
    material->program = gl_reflectionMaterialShader->GetProgram(material->deformIndex);
}

// Sets the eye's position at every bind, as a reflection depends on where it is seen from.
void BindShaderReflection(Material* material)
{
    GLShader_reflectionMaterial& program = *gl_reflectionMaterialShader;
    ApplyReflectionMacros(*material);
    program.BindProgram(material->deformIndex);
    program.u_ViewOrigin::SetValue(backEnd.orientation.viewOrigin);
    SetWorldMatrices(program);
}

void UpdateSurfaceDataReflection(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex)
{
    if (!TakeStage(*surface, stageIndex))
        return;
    shaderStage_t& stage = DrawnShader(*surface).stageList[stageIndex];
    GLShader_reflectionMaterial& program = *gl_reflectionMaterialShader;
    program.u_VertexInterpolation::SetValue(0.0f);
    BindSampler(static_cast<u_NormalMap&>(program), 1, stage.bundles[TB_NORMALMAP].images[0]);
    // FIXME: the cube map of the probe nearest to the entity once cube probes exist.
    BindSampler(static_cast<u_ColorMapCube&>(program), 0, builtinImages.whiteCubeImage);
    if (stage.useNormalMap)
        SetNormalScale(program, stage);
    // Height goes to unit 15, away from units 0 and 1 used above. The true makes a dpDepthScale of
    // 0 mean "not given", so the evaluated scale is used unchanged.
    if (stage.useReliefMap)
        SetReliefMapping(program, stage, DrawnShader(*surface), 15, true);
    WriteBlock(mappedWords, *material, *surface, stageIndex);
}

// The sky program is chosen by its deform index alone: no macros are set, so the order of steps
// matters less than in the other families.
void ProcessMaterialSkybox(Material* material, shaderStage_t* stage, drawSurf_t*)
{
    if (!gl_skyboxMaterialShader)
        return;
    material->shader = gl_skyboxMaterialShader;
    material->deformIndex = stage->deformProgramIndex;
    material->program = gl_skyboxMaterialShader->GetProgram(material->deformIndex);
}

// The eye's position changes with the view, so it is set here, while the cube image and factors
// are in the surface's block.
void BindShaderSkybox(Material* material)
{
    GLShader_skyboxMaterial& program = *gl_skyboxMaterialShader;
    program.BindProgram(material->deformIndex);
    program.u_ViewOrigin::SetValue(backEnd.orientation.viewOrigin);
    SetWorldMatrices(program);
}

void UpdateSurfaceDataSkybox(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex)
{
    if (!TakeStage(*surface, stageIndex))
        return;
    shaderStage_t& stage = DrawnShader(*surface).stageList[stageIndex];
    GLShader_skyboxMaterial& program = *gl_skyboxMaterialShader;
    program.BindProgram(material->deformIndex);
    // Takes the first image of the bundle as it is; unlike the generic stage, the sky does not
    // step through animation frames.
    BindSampler(static_cast<u_ColorMapCube&>(program), 0, stage.bundles[TB_COLORMAP].images[0]);
    // Above any alpha a texel can have: the sky's alpha test passes nothing through.
    program.u_AlphaThreshold::SetValue(1.5f);
    // Applied to every sky stage with no test of unlitShaderStage, where the generic callback
    // makes that distinction.
    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    WriteBlock(mappedWords, *material, *surface, stageIndex);
}

// Like the sky, this family has no macros to set before the lookup; the deform index picks the
// program.
void ProcessMaterialScreen(Material* material, shaderStage_t* stage, drawSurf_t*)
{
    if (!gl_screenMaterialShader)
        return;
    material->shader = gl_screenMaterialShader;
    material->deformIndex = stage->deformProgramIndex;
    material->program = gl_screenMaterialShader->GetProgram(material->deformIndex);
}

// Only the combined matrix is set, not the model matrix, so SetWorldMatrices is not used.
void BindShaderScreen(Material* material)
{
    GLShader_screenMaterial& program = *gl_screenMaterialShader;
    program.BindProgram(material->deformIndex);
    program.u_ModelViewProjectionMatrix::SetValue(false, ModelViewProjection());
}

void UpdateSurfaceDataScreen(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex)
{
    if (!TakeStage(*surface, stageIndex))
        return;
    shaderStage_t& stage = DrawnShader(*surface).stageList[stageIndex];
    GLShader_screenMaterial& program = *gl_screenMaterialShader;
    program.BindProgram(material->deformIndex);
    // The stage's own image, at its current animation frame, is passed through the u_CurrentMap
    // uniform; here it is not the rendered picture that heat haze and liquid bind under that name.
    program.u_CurrentMap::SetValueBindless(BindAnimatedImage(0, &stage.bundles[TB_COLORMAP]));
    WriteBlock(mappedWords, *material, *surface, stageIndex);
}

// The family's one macro is set in place, here and in the bind callback, and still has to come
// before the lookup.
void ProcessMaterialHeatHaze(Material* material, shaderStage_t* stage, drawSurf_t*)
{
    if (!gl_heatHazeMaterialShader)
        return;
    material->shader = gl_heatHazeMaterialShader;
    material->deformIndex = stage->deformProgramIndex;
    material->vertexAnimation = false;
    gl_heatHazeMaterialShader->GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(false);
    material->program = gl_heatHazeMaterialShader->GetProgram(material->deformIndex);
}

// Takes the macro from the material's stored field, so the permutation bound is the one
// ProcessMaterialHeatHaze found.
void BindShaderHeatHaze(Material* material)
{
    GLShader_heatHazeMaterial& program = *gl_heatHazeMaterialShader;
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(material->vertexAnimation);
    program.BindProgram(material->deformIndex);
    SetWorldMatrices(program);
}

// Writes the normal map, the strength of the distortion and the picture to be distorted. A stage
// with no usable magnitude expression gets the default of 1.
void UpdateSurfaceDataHeatHaze(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex)
{
    if (!TakeStage(*surface, stageIndex))
        return;
    shaderStage_t& stage = DrawnShader(*surface).stageList[stageIndex];
    GLShader_heatHazeMaterial& program = *gl_heatHazeMaterialShader;
    BindSampler(static_cast<u_NormalMap&>(program), 0, stage.bundles[TB_NORMALMAP].images[0]);
    program.u_DeformMagnitude::SetValue(Tess_EvalExpression(stage.deformMagnitudeExpression, 1.0f));
    if (stage.useNormalMap)
        SetNormalScale(program, stage);
    // There is one picture per main framebuffer, so the index must be the framebuffer in use when
    // the block is written.
    BindSampler(static_cast<u_CurrentMap&>(program), 1, builtinImages.currentRenderImage[backEnd.currentMainFBO]);
    WriteBlock(mappedWords, *material, *surface, stageIndex);
}

// Stores the two relief choices and sets the macros from them before the lookup. Vertex animation
// is neither stored nor set for this family.
void ProcessMaterialLiquid(Material* material, shaderStage_t* stage, drawSurf_t*)
{
    if (!gl_liquidMaterialShader)
        return;
    material->shader = gl_liquidMaterialShader;
    material->deformIndex = stage->deformProgramIndex;
    ApplyReliefMacros(*material, *stage);
    gl_liquidMaterialShader->GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetMacro(material->enableHeightMapInNormalMap);
    gl_liquidMaterialShader->GLCompileMacro_USE_RELIEF_MAPPING::SetMacro(material->enableReliefMapping);
    material->program = gl_liquidMaterialShader->GetProgram(material->deformIndex);
}

// Repeats the two macros from the material, then sets the eye's position and the matrices that all
// the liquid's surfaces share.
void BindShaderLiquid(Material* material)
{
    GLShader_liquidMaterial& program = *gl_liquidMaterialShader;
    program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetMacro(material->enableHeightMapInNormalMap);
    program.GLCompileMacro_USE_RELIEF_MAPPING::SetMacro(material->enableReliefMapping);
    program.BindProgram(material->deformIndex);
    program.u_ViewOrigin::SetValue(backEnd.orientation.viewOrigin);
    SetWorldMatrices(program);
}

// Gathers refraction, Fresnel and fog terms with the images they work on: the picture drawn so
// far, the portal's picture and the scene's depth. The numbers beside the expressions are this
// stage kind's defaults.
void UpdateSurfaceDataLiquid(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex)
{
    if (!TakeStage(*surface, stageIndex))
        return;
    shaderStage_t& stage = DrawnShader(*surface).stageList[stageIndex];
    GLShader_liquidMaterial& program = *gl_liquidMaterialShader;
    // The computed colour is not used for modulation here: it becomes the fog colour below, so
    // this call must stay ahead of that line.
    Tess_ComputeColor(stage);
    program.u_RefractionIndex::SetValue(Tess_EvalExpression(stage.refractionIndexExpression, 1.0f));
    program.u_FresnelPower::SetValue(Tess_EvalExpression(stage.fresnelPowerExpression, 2.0f));
    program.u_FresnelScale::SetValue(Tess_EvalExpression(stage.fresnelScaleExpression, 1.0f));
    program.u_FresnelBias::SetValue(Tess_EvalExpression(stage.fresnelBiasExpression, 0.05f));
    program.u_FogDensity::SetValue(Tess_EvalExpression(stage.fogDensityExpression, 0.001f));
    program.u_FogColor::SetValue(tess.svars.color);
    program.u_UnprojectMatrix::SetValue(false, backEnd.viewParms.unprojectionMatrix);
    SetWorldMatrices(program);
    if (stage.useSpecularMap)
        SetSpecularExponent(program, stage);
    BindSampler(static_cast<u_CurrentMap&>(program), 0, builtinImages.currentRenderImage[backEnd.currentMainFBO]);
    BindSampler(static_cast<u_PortalMap&>(program), 1, builtinImages.portalRenderImage);
    BindSampler(static_cast<u_DepthMap&>(program), 2, builtinImages.currentDepthImage);
    // Unit 15 keeps the height map clear of units 0 to 3, which the liquid's other images occupy.
    if (stage.useReliefMap)
        SetReliefMapping(program, stage, DrawnShader(*surface), 15, true);
    BindSampler(static_cast<u_NormalMap&>(program), 3, stage.bundles[TB_NORMALMAP].images[0]);
    if (stage.useNormalMap)
        SetNormalScale(program, stage);
    WriteBlock(mappedWords, *material, *surface, stageIndex);
}

// Leaves the material without a shader or program, the same state as when a family's program was
// not made, so the stage is drawn by no material.
void ProcessMaterialNOP(Material*, shaderStage_t*, drawSurf_t*)
{
}

void BindShaderNOP(Material*)
{
}

// Writes nothing and does not mark the stage as initialized. It must not reach WriteBlock, which
// reads the block size from material->shader, and the matching process callback sets none.
void UpdateSurfaceDataNOP(uint32_t*, Material*, drawSurf_t*, uint32_t)
{
}
