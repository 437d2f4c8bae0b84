/*
 * Draws the light of each scene light onto the surfaces it reaches, blending over what is already
 * in the frame. RB_RenderInteractions walks the lights' interaction chains, batches surfaces by
 * entity and shader, and keeps currentLight in step as the entity changes. For a light stage,
 * RB_ComputeFinalAttenuation has to run before Render_forwardLighting, since the pass uploads the
 * colour and matrix it computes. Render_forwardLighting then picks the omni, projective or
 * directional program by the light's type, while RB_LightingStateBits gives the blend and depth
 * test that go with the light and surface.
 */
#include "engine/renderer/backend/ForwardLighting.h"

#include <algorithm>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/ShadowMaps.h"
#include "engine/renderer/backend/StageComputations.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/ViewRendering.h"
#include "engine/renderer/backend/detail/StageFrame.h"
#include "engine/renderer/backend/detail/StageUniforms.h"
#include "engine/renderer/frontend/LightInteractions.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/AnimatedImage.h"
#include "engine/renderer/shader/ExpressionEval.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

using Renderer::detail::BindSampler;
using Renderer::detail::SetColorModulation;
using Renderer::detail::SetNormalScale;
using Renderer::detail::SetReliefMapping;
using Renderer::detail::SetSpecularExponent;
using Renderer::detail::StageTime;

namespace {

// Values of sceneLight_t::rlType, which choose the pass; Render_forwardLighting draws nothing for
// other values.
constexpr int kLightOmni = 0;
constexpr int kLightProjective = 1;
constexpr int kLightDirectional = 2;

// Sorts above this blend over what is drawn before them: their lighting cannot wait for the
// depth of an opaque surface.
constexpr float kLastOpaqueSort = 4.0f;

// Texture units of the samplers in the three passes. The sun's five maps take units 5 to 9 and its
// five clip maps 10 to 14, which overlaps the random and single clip map units; the directional
// pass binds neither of those. The height map at 15 stays clear of both ranges, so each pass can
// use it.
constexpr int kUnitDiffuse = 0;
constexpr int kUnitNormal = 1;
constexpr int kUnitMaterial = 2;
constexpr int kUnitAttenuationXY = 3;
constexpr int kUnitAttenuationZ = 4;
constexpr int kUnitShadowMap = 5;
constexpr int kUnitRandom = 6;
constexpr int kUnitShadowClipMap = 7;
constexpr int kUnitSunShadowClipMaps = 10;
constexpr int kUnitHeight = 15;

// Shared by the set-up and the passes. The light is borrowed, not owned: it is set when a batch's
// entity changes and null again once RB_RenderInteractions ends. The passes and
// RB_LightingStateBits read through it without a test, so they need a light to be set.
currentLight_t currentLight;

// Only the shadow-mapped path draws the maps that a shadowed pass reads.
bool Shadowing(const sceneLight_t& light)
{
    return GLimp_Config2().shadowMapping && RB_LightCastsShadows(light);
}

// The filters step by one texel of the map that the pass reads, which the unit holds.
template <typename Program>
void SetShadowFilter(Program& program, const image_t& map)
{
    // A width of 1024 gives a step of 1/1024; the lower bound of 1 keeps a width of zero from
    // dividing by zero.
    program.u_ShadowTexelSize::SetValue(1.0f / static_cast<float>(std::max<int>(map.uploadWidth, 1)));
    program.u_ShadowBlur::SetValue(Cvar_VariableValue("r_shadowBlur"));
}

// Decides both the skinning macro and the upload of the bones, so the chosen permutation and the
// uniforms it needs cannot disagree.
bool Skinned()
{
    return GLimp_Config2().hasVertexSkinning && tess.vboVertexSkinning;
}

// The light's falloff image, in the Z stage that every light shader starts with; null when
// that stage went for want of its image.
image_t* FalloffImage()
{
    const shaderStage_t* first = tess.lightShader->stageList;
    // An empty list has its start equal to its end, so that is tested before the stage is read.
    if (first == tess.lightShader->stageEnd || first->stageType != ST_ATTENUATIONMAP_XZ)
        return nullptr;
    return first->bundles[TB_COLORMAP].images[0];
}

// The macros come before BindProgram because they choose which permutation it binds. Uniforms go
// to the bound program, so each pass calls this before it sets any.
template <typename Program>
void SelectPermutation(Program& program, const shaderStage_t& stage, bool shadowing)
{
    program.GLCompileMacro_USE_VERTEX_SKINNING::SetMacro(Skinned());
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(glState.vertexAttribsInterpolation > 0.0f);
    program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetMacro(stage.heightMapInNormalMap);
    program.GLCompileMacro_USE_RELIEF_MAPPING::SetMacro(stage.useReliefMap);
    program.GLCompileMacro_USE_SHADOWING::SetMacro(shadowing);
    program.BindProgram(stage.deformProgramIndex);
}

// What the three passes set alike: the surface stage, the light and the placement of the
// batch's vertexes.
template <typename Program>
void SetStageAndLight(Program& program, const shaderStage_t& stage, const backEndSettings_t& settings)
{
    const sceneLight_t& light = *currentLight.light;
    SetColorModulation(program, stage.rgbGen, stage.alphaGen);
    program.SetUniform_AlphaTest(stage.glStateBits);
    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    if (stage.useReliefMap)
        SetReliefMapping(program, stage, settings, kUnitHeight);
    program.u_ViewOrigin::SetValue(backEnd.viewParms.orientation.origin);
    // The colour here and finalAttenuationMatrix below belong to the light stage last given to
    // RB_ComputeFinalAttenuation, not to the surface stage passed in.
    program.u_LightColor::SetValue(tess.svars.color);
    program.u_LightRadius::SetValue(light.radius);
    program.u_LightScale::SetValue(light.scale);
    program.u_LightAttenuationMatrix::SetValue(false, currentLight.finalAttenuationMatrix);

    program.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);
    program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    // The count is two per bone, so 40 bones are passed as 80.
    if (Skinned())
        program.u_Bones::SetValue(2 * tess.numBones, reinterpret_cast<const float*>(tess.bones));
    if (glState.vertexAttribsInterpolation > 0.0f)
        program.u_VertexInterpolation::SetValue(glState.vertexAttribsInterpolation);
    program.u_Time::SetValue(StageTime());
    if (settings.normalMapping || stage.heightMapInNormalMap)
        SetNormalScale(program, stage);
    if (stage.useSpecularMap)
        SetSpecularExponent(program, stage, settings);
    if (stage.stageType != ST_LIGHTMAP)
        program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);

    // The program derives from one class per uniform; the cast says which of its samplers is
    // meant.
    BindSampler(static_cast<u_DiffuseMap&>(program), kUnitDiffuse, stage.bundles[TB_COLORMAP].images[0]);
    BindSampler(static_cast<u_NormalMap&>(program), kUnitNormal, stage.bundles[TB_NORMALMAP].images[0]);
}

// Kept apart from SetStageAndLight because the omni pass binds this map only for stages with a
// specular map, while the projective and directional passes bind it each time.
template <typename Program>
void BindMaterialMap(Program& program, const shaderStage_t& stage)
{
    BindSampler(static_cast<u_MaterialMap&>(program), kUnitMaterial, stage.bundles[TB_MATERIALMAP].images[0]);
}

// The omni and projective lights' attenuation images and random normals.
template <typename Program>
void BindAttenuation(Program& program, shaderStage_t& lightStage)
{
    const bool bindless = GLimp_Config2().hasBindlessTexture;
    // The XY image comes from the light stage being drawn, the Z image from the first stage of the
    // light's shader. Render_forwardLighting has already turned back lights that lack either one,
    // so the first stage can be read here without another test.
    const uint64_t xy = BindAnimatedImage(kUnitAttenuationXY, &lightStage.bundles[TB_COLORMAP]);
    const uint64_t z = BindAnimatedImage(kUnitAttenuationZ, &tess.lightShader->stageList->bundles[TB_COLORMAP]);
    // With bindless textures the samplers take the handles that the binds returned, so these have
    // to be passed on as uniforms.
    if (bindless) {
        program.u_AttenuationMapXY::SetValueBindless(xy);
        program.u_AttenuationMapZ::SetValueBindless(z);
    }
    BindSampler(static_cast<u_RandomMap&>(program), kUnitRandom, builtinImages.randomNormalsImage);
}

// The last step of each pass: the vertex pointers follow the permutation chosen by
// SelectPermutation, and the draw uses the uniforms and textures set since then.
void DrawPass(GLShader& program)
{
    program.SetRequiredVertexPointers();
    Tess_DrawIndexed();
    GL_CHECK_ERRORS();
}

void RenderOmni(shaderStage_t& stage, shaderStage_t& lightStage, const backEndSettings_t& settings)
{
    GLimp_LogComment("--- Render_forwardLighting_DBS_omni ---\n");
    GLShader_forwardLighting_omniXYZ& program = *gl_forwardLighting_omniXYZShader;
    SelectPermutation(program, stage, Shadowing(*currentLight.light));
    SetStageAndLight(program, stage, settings);
    const sceneLight_t& light = *currentLight.light;
    program.u_LightOrigin::SetValue(light.origin);
    if (stage.useSpecularMap)
        BindMaterialMap(program, stage);
    BindAttenuation(program, lightStage);
    if (Shadowing(light)) {
        // The light's shadowLod picks the map and the clip map alike, and the filter step is taken
        // from that same map. Mixing levels would make the filter step by the wrong distance.
        image_t* cube = builtinImages.shadowCubeFBOImage[light.shadowLod];
        SetShadowFilter(program, *cube);
        BindSampler(static_cast<u_ShadowMap&>(program), kUnitShadowMap, cube);
        BindSampler(static_cast<u_ShadowClipMap&>(program), kUnitShadowClipMap,
            builtinImages.shadowClipCubeFBOImage[light.shadowLod]);
    }
    DrawPass(program);
}

void RenderProjective(shaderStage_t& stage, shaderStage_t& lightStage, const backEndSettings_t& settings)
{
    GLimp_LogComment("--- Render_forwardLighting_DBS_proj ---\n");
    GLShader_forwardLighting_projXYZ& program = *gl_forwardLighting_projXYZShader;
    SelectPermutation(program, stage, Shadowing(*currentLight.light));
    SetStageAndLight(program, stage, settings);
    const sceneLight_t& light = *currentLight.light;
    program.u_LightOrigin::SetValue(light.origin);
    BindMaterialMap(program, stage);
    BindAttenuation(program, lightStage);
    if (Shadowing(light)) {
        image_t* map = builtinImages.shadowMapFBOImage[light.shadowLod];
        SetShadowFilter(program, *map);
        // The whole array of split matrices is uploaded from shadowLightSpace[0] on, while this
        // pass binds just map 0 and its clip map.
        program.u_ShadowMatrix::SetValue(kLightShadowSplitMaps, false, light.shadowLightSpace[0]);
        BindSampler(static_cast<u_ShadowMap0&>(program), kUnitShadowMap, map);
        BindSampler(static_cast<u_ShadowClipMap0&>(program), kUnitShadowClipMap,
            builtinImages.shadowClipMapFBOImage[light.shadowLod]);
    }
    DrawPass(program);
}

// Map and clip map 0 always; map i of the splits only while the split count exceeds i - 1.
template <typename Program>
void BindSunShadows(Program& program, const sceneLight_t& light)
{
    const viewParms_t& view = backEnd.viewParms;
    // The texel size is a single uniform, so the size of map 0 serves for all the splits.
    SetShadowFilter(program, *builtinImages.sunShadowMapFBOImage[0]);
    program.u_ShadowMatrix::SetValue(kLightShadowSplitMaps, false, light.shadowMatrices[0]);
    program.u_ShadowParallelSplitDistances::SetValue(&view.shadowSplitDistances[1]);
    // Each sampler is a base class of its own, so the loop below reaches them by index through
    // pointers to their common base.
    GLUniformSampler* const maps[kLightShadowSplitMaps] = {static_cast<u_ShadowMap0*>(&program),
        static_cast<u_ShadowMap1*>(&program), static_cast<u_ShadowMap2*>(&program),
        static_cast<u_ShadowMap3*>(&program), static_cast<u_ShadowMap4*>(&program)};
    GLUniformSampler* const clipMaps[kLightShadowSplitMaps] = {static_cast<u_ShadowClipMap0*>(&program),
        static_cast<u_ShadowClipMap1*>(&program), static_cast<u_ShadowClipMap2*>(&program),
        static_cast<u_ShadowClipMap3*>(&program), static_cast<u_ShadowClipMap4*>(&program)};
    const int splits = static_cast<int>(Cvar_VariableValue("r_parallelShadowSplits"));
    // With r_parallelShadowSplits at 2, i = 0 passes by the first test, 1 because 2 > 0 and 2
    // because 2 > 1, while 3 stops the loop: maps 0 to 2 are bound. With 0 splits only map 0 is.
    // The first test also keeps the loop within the arrays at high cvar values.
    for (int i = 0; i < kLightShadowSplitMaps && (i == 0 || splits > i - 1); ++i) {
        BindSampler(*maps[i], kUnitShadowMap + i, builtinImages.sunShadowMapFBOImage[i]);
        BindSampler(*clipMaps[i], kUnitSunShadowClipMaps + i, builtinImages.sunShadowClipMapFBOImage[i]);
    }
}

// Takes no light stage because this pass binds no attenuation images; the colour and matrix
// computed from that stage still arrive through SetStageAndLight.
void RenderDirectional(shaderStage_t& stage, const backEndSettings_t& settings)
{
    GLimp_LogComment("--- Render_forwardLighting_DBS_directional ---\n");
    GLShader_forwardLighting_directionalSun& program = *gl_forwardLighting_directionalSunShader;
    SelectPermutation(program, stage, Shadowing(*currentLight.light));
    SetStageAndLight(program, stage, settings);
    program.u_LightDir::SetValue(currentLight.light->direction);
    program.u_ViewMatrix::SetValue(false, backEnd.viewParms.world.viewMatrix);
    BindMaterialMap(program, stage);
    const sceneLight_t& light = *currentLight.light;
    if (Shadowing(light))
        BindSunShadows(program, light);
    DrawPass(program);
}

} // namespace

currentLight_t& RB_CurrentLight()
{
    return currentLight;
}

// The expression inputs point at the colour inside the light, so both pointers are dropped
// together; otherwise a later expression could read the colour of a light that is done.
void RB_ClearCurrentLight()
{
    currentLight.light = nullptr;
    Tess_ExpressionInputs().lightColor = nullptr;
}

// Reads backEnd.orientation, which has to be the entity's by now, so RB_BeginEntity comes first.
// It keeps pointers to the light and its colour, so the light has to stay in place until
// RB_ClearCurrentLight or the next set-up.
void RB_SetupLightForEntity(sceneLight_t& light, const trRefEntity_t& entity)
{
    currentLight.light = &light;
    Tess_ExpressionInputs().lightColor = light.color;
    const orientationRecord_t& frame = backEnd.orientation;
    for (int i = 0; i < 3; ++i) {
        // For the world entity, entity space is world space, so the origin is copied as it is.
        if (&entity == &R_WorldEntity()) {
            currentLight.origin[i] = light.origin[i];
            continue;
        }
        currentLight.origin[i] = 0.0f;
        // Projects the offset from the entity onto its axis i. With the entity at (100, 0, 0),
        // axis[0] = (0, 1, 0) and axis[1] = (-1, 0, 0), a light at (100, 50, 0) has the offset (0,
        // 50, 0) and the local origin (50, 0, 0).
        for (int k = 0; k < 3; ++k)
            currentLight.origin[i] += (light.origin[k] - frame.origin[k]) * frame.axis[i][k];
    }

    // Light space maps onto [-1, 1] through the light's projection; the images want [0, 1],
    // and a projected light's depth starts at its apex.
    matrix_t& attenuation = currentLight.attenuationMatrix;
    MatrixIdentity(attenuation);
    if (light.rlType == kLightProjective) {
        // A falloff length of 0.5 scales depth by 2, so depth 0.5 reaches the image's far edge at
        // 1. Lengths above 1 count as 1, and zero or negative ones too, which keeps the division
        // below from a zero divisor.
        const float depthFactor = light.falloffLength > 0.0f ? std::min(light.falloffLength, 1.0f) : 1.0f;
        MatrixTranslate(attenuation, 0.5f, 0.5f, 0.0f);
        MatrixScale(attenuation, 0.5f, 0.5f, 1.0f / depthFactor);
    } else {
        // The scale acts on a point before the translation does: -1 goes to -0.5 and then 0, 1
        // goes to 0.5 and then 1.
        MatrixTranslate(attenuation, 0.5f, 0.5f, 0.5f);
        MatrixScale(attenuation, 0.5f, 0.5f, 0.5f);
    }
    // The factor multiplied in last acts on a vertex first: entity to world, world to light view,
    // the light's projection, then the mapping above. The order of these calls can't be changed.
    MatrixMultiply2(attenuation, light.attenuationTransform);
    MatrixMultiply2(attenuation, light.lightViewMatrix);
    MatrixMultiply2(attenuation, frame.transformMatrix);
}

// The outer loop goes from the head of one light's chain to the next, and the inner loop follows
// that chain. The light and the scissor rectangle are taken from the head and hold for the whole
// chain.
void RB_RenderInteractions()
{
    GLimp_LogComment("--- RB_RenderInteractions ---\n");
    bool depthHacked = false;
    for (interaction_t* first = RB_NextLightInteraction(nullptr); first; first = RB_NextLightInteraction(first)) {
        sceneLight_t& light = *first->light;
        GL_SetScissor(first->scissorX, first->scissorY, first->scissorWidth, first->scissorHeight);
        // Forgotten for each light, so its first surface starts a new batch and sets up the entity
        // even if the previous light ended on the same one.
        const trRefEntity_t* oldEntity = nullptr;
        const shader_t* oldShader = nullptr;
        for (interaction_t* interaction = first; interaction; interaction = interaction->next) {
            shader_t* shader = interaction->shader;
            // Skips shaders that take no light and interactions not marked for lighting. The
            // remembered entity and shader stay as they are, so a batch can go on past a skipped
            // one.
            if (!shader || !shader->interactLight || !(interaction->type & kInteractionLight))
                continue;
            GLimp_LogComment("----- Rendering new light -----\n");
            // The pending batch is flushed before anything changes, because it has to be drawn
            // with the old entity's transform and the currentLight set for it.
            if (interaction->entity != oldEntity || shader != oldShader) {
                Tess_End();
                Tess_Begin(Tess_StageIteratorLighting, shader, light.lightShader, false, -1, 0,
                    interaction->entity == &R_WorldEntity());
                oldShader = shader;
            }
            // Tested apart from the shader: a change of shader alone starts a new batch but keeps
            // the entity's transform and light set-up. depthHacked is carried from entity to
            // entity, and across lights, so that RB_EndEntities gets the latest value.
            if (interaction->entity != oldEntity) {
                depthHacked = RB_BeginEntity(*interaction->entity, depthHacked);
                RB_SetupLightForEntity(light, *interaction->entity);
                oldEntity = interaction->entity;
            }
            Tess_Surface(reinterpret_cast<SurfaceType*>(interaction->surface));
        }
        // Draws the light's last batch before the next light moves the scissor rectangle and
        // replaces currentLight.
        Tess_End();
    }
    Tess_End();
    RB_EndEntities(depthHacked);
    const viewParms_t& view = backEnd.viewParms;
    // Each light set its own scissor rectangle, so the view's is put back for whatever draws next.
    GL_SetScissor(view.scissorX, view.scissorY, view.scissorWidth, view.scissorHeight);
    RB_ClearCurrentLight();
    GL_CHECK_ERRORS();
}

uint32_t RB_LightingStateBits()
{
    // An inverted light darkens: the frame is multiplied by one minus the light, so 0.25 leaves
    // three quarters of what was there. This is tested first and so applies whatever the surface's
    // sort.
    if (currentLight.light->inverted)
        return GLS_SRCBLEND_ZERO | GLS_DSTBLEND_ONE_MINUS_SRC_COLOR;
    if (tess.surfaceShader->shaderSort > kLastOpaqueSort)
        return GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE;
    // Opaque surfaces, a sort of exactly 4 included, add light only where their own depth is
    // already in the buffer, so hidden parts are not lit.
    return GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL;
}

// Leaves the light stage's colour in tess.svars and its matrix in currentLight, where
// SetStageAndLight picks them up. It has to run again when the light stage or the entity changes.
void RB_ComputeFinalAttenuation(const shaderStage_t& lightStage)
{
    Tess_ComputeColor(lightStage);
    GLimp_LogComment("--- R_ComputeFinalAttenuation ---\n");
    matrix_t texMatrix;
    Tess_ComputeTexMatrix(lightStage.bundles[TB_COLORMAP], texMatrix);
    // The stage's texture matrix stands on the left, so it acts on coordinates that are already
    // mapped to the attenuation images' range.
    MatrixMultiply(texMatrix, currentLight.attenuationMatrix, currentLight.finalAttenuationMatrix);
}

void Render_forwardLighting(shaderStage_t& stage, shaderStage_t& lightStage)
{
    // A missing attenuation image draws nothing rather than the default image's pattern.
    const int type = currentLight.light->rlType;
    // Directional lights are let through because their pass binds neither image.
    if (type != kLightDirectional && (!lightStage.bundles[TB_COLORMAP].images[0] || !FalloffImage()))
        return;
    // One copy of the settings serves the whole pass, so its helpers decide on the same values.
    const backEndSettings_t settings = R_BackEndSettings();
    switch (type) {
    case kLightOmni:
        RenderOmni(stage, lightStage, settings);
        return;
    case kLightProjective:
        RenderProjective(stage, lightStage, settings);
        return;
    case kLightDirectional:
        RenderDirectional(stage, settings);
        return;
    default:
        return;
    }
}
