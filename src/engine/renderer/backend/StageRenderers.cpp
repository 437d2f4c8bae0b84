/*
 * Draws one stage of the current batch with the GL program made for its kind. The drawing
 * functions share one path: set the GL state, set the program's macros, bind it, upload uniforms
 * and textures, then set the vertex arrays and draw. The macros have to come before BindProgram
 * because they pick the program variant that the later uniform calls write to. Geometry, texture
 * matrices and colour come from the global tess, matrices and frame blending from glState, view
 * and entity from backEnd. LightMappingSourceOf settles where the light comes from before
 * Render_lightMapping chooses its variant and images.
 */
#include "engine/renderer/backend/StageRenderers.h"

#include <GL/glew.h>

#include <cmath>
#include <cstddef>

#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/LightTiles.h"
#include "engine/renderer/backend/StageComputations.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/detail/ReflectiveSpecular.h"
#include "engine/renderer/backend/detail/StageFrame.h"
#include "engine/renderer/backend/detail/StageUniforms.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VertexAttributes.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/program/BatchVertexPointers.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/DrawCommandTextures.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/AnimatedImage.h"
#include "engine/renderer/shader/ExpressionEval.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/CubeProbes.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

using Renderer::detail::BindNearestProbes;
using Renderer::detail::BindSampler;
using Renderer::detail::ReflectsProbes;
using Renderer::detail::SetColorModulation;
using Renderer::detail::SetNormalScale;
using Renderer::detail::SetReliefMapping;
using Renderer::detail::SetSpecularExponent;
using Renderer::detail::StageFrame;
using Renderer::detail::StageTime;
using Renderer::detail::ViewInverseLightFactor;

namespace {

// The surface parameter "nolightmap".
constexpr int kSurfaceNoLightmap = 0x400;

// The lighting modes of the world state: colour, then direction.
enum colorMode_t : int { COLOR_FULL = 0, COLOR_VERTEX = 1, COLOR_GRID = 2, COLOR_MAP = 3 };
// LightMappingSource holds both modes as plain ints taken from the world state and compared with
// these constants, so the values have to stay in step with the numbers kept there.
enum directionMode_t : int { DIRECTION_NONE = 0, DIRECTION_GRID = 1, DIRECTION_MAP = 2 };

// While the material system records, a stage adds its draw commands and nothing else.
bool Recording()
{
    return drawCommandTextures.generatingWorldCommandBuffer;
}

// The batch has to ask for skinning and the driver has to offer it. The same answer sets the macro
// and gates the bone upload, so the chosen variant and its uniforms agree.
bool Skinned()
{
    return GLimp_Config2().hasVertexSkinning && tess.vboVertexSkinning;
}

// Goes by the blend factor, not by tess.vboVertexAnimation. Tess_SurfaceVBOMDVMesh sets the factor
// to 0 when both frames are the same, so the reflection and heat haze stages then take the variant
// without animation.
bool Interpolated()
{
    return glState.vertexAttribsInterpolation > 0.0f;
}

// Points into the matrix stack at its present level, so upload the result at once rather than keep
// it across a change of the stack.
const float* ModelViewProjection()
{
    return glState.modelViewProjectionMatrix[glState.stackIndex];
}

// The common matrices, skinning and animation, and time of the programs that have them all.
template <typename Program>
void SetMeshUniforms(Program& program, const StageFrame& frame)
{
    program.u_ModelMatrix::SetValue(false, frame.transformMatrix);
    program.u_ModelViewProjectionMatrix::SetValue(false, ModelViewProjection());
    // A transform_t is eight floats: four of rotation, three of translation and one of scale. That
    // makes two four-float vectors a bone, so 50 bones are sent as 100 vectors.
    if (Skinned())
        program.u_Bones::SetValue(2 * tess.numBones, reinterpret_cast<const float*>(tess.bones));
    // The batch's flag decides here, not the factor: an animated mesh with equal frames still
    // uploads its 0, because a uniform otherwise keeps the value of the program's previous draw.
    if (tess.vboVertexAnimation)
        program.u_VertexInterpolation::SetValue(glState.vertexAttribsInterpolation);
}

// The image of a world lightmap list entry, or null for a number outside the list.
image_t* ListImage(const std::vector<image_t*>& images, int number)
{
    // Negative numbers are turned away before the conversion to an unsigned type. With three
    // images, 0 to 2 give an entry, while -1 and 3 give null, which callers must handle.
    return number >= 0 && static_cast<size_t>(number) < images.size() ? images[number] : nullptr;
}

// A script's expression can divide by a number it reads at run time or overflow: the programs
// take the stage's default instead of a value that is not finite.
float FiniteStageValue(const shaderExpression_t& expression, float defaultValue)
{
    // The default has two uses: the evaluator receives it, and it replaces an infinite or NaN
    // result. With a default of 0.05, an expression that comes to 1/0 yields 0.05.
    const float value = Tess_EvalExpression(expression, defaultValue);
    return std::isfinite(value) ? value : defaultValue;
}

// GL keeps an error until it is fetched, so checking right after the draw ties the error to the
// stage just drawn.
void DrawAndCheck()
{
    Tess_DrawIndexed();
    GL_CHECK_ERRORS();
}

} // namespace

// Serves plain textured stages and style lightmaps. Environment coordinates and depth fade are
// each a macro plus some uniforms, and both parts must hang on the same condition: a variant
// compiled with the feature but not given its uniforms would read values from an earlier draw.
void Render_generic3D(shaderStage_t* stage)
{
    if (Recording()) {
        Tess_DrawIndexed();
        return;
    }
    GLimp_LogComment("--- Render_generic3D ---\n");

    GL_State(stage->glStateBits);
    GLShader_generic& program = *gl_genericShader;
    program.GLCompileMacro_USE_VERTEX_SKINNING::SetMacro(Skinned());
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(tess.vboVertexAnimation);
    program.GLCompileMacro_USE_TCGEN_ENVIRONMENT::SetMacro(stage->tcGenEnvironment);
    program.GLCompileMacro_USE_TCGEN_LIGHTMAP::SetMacro(stage->tcGenLightmap);
    program.GLCompileMacro_USE_DEPTH_FADE::SetMacro(stage->depthFadeGiven);
    program.BindProgram(stage->deformProgramIndex);

    const StageFrame frame;
    if (stage->tcGenEnvironment) {
        program.u_ViewOrigin::SetValue(frame.viewOrigin);
        program.u_ViewUp::SetValue(frame.axis[2]);
    }
    program.SetUniform_AlphaTest(stage->glStateBits);
    // Unlit stages take the view's factor; the others get 1, which changes nothing in a product.
    program.u_InverseLightFactor::SetValue(stage->unlitShaderStage ? ViewInverseLightFactor() : 1.0f);
    SetColorModulation(program, stage->rgbGen, stage->alphaGen);
    SetMeshUniforms(program, frame);
    program.u_Time::SetValue(StageTime());

    // A style lightmap takes its image from the world's list by the batch's lightmap number. A
    // number outside the list gives white, which leaves a multiplied colour as it is.
    if (stage->stageType == ST_STYLELIGHTMAP) {
        image_t* lightmap = ListImage(R_WorldState().lightmapImages, tess.lightmapNum);
        BindSampler(static_cast<u_ColorMap&>(program), 0, lightmap ? lightmap : builtinImages.whiteImage);
    } else {
        // The image of the animation is bound to unit 0, and the returned handle matters just for
        // bindless textures, where the sampler is fed by handle instead of by unit.
        const uint64_t colorMap = BindAnimatedImage(0, &stage->bundles[TB_COLORMAP]);
        if (GLimp_Config2().hasBindlessTexture)
            program.u_ColorMap::SetValueBindless(colorMap);
    }
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
    // The same flag set USE_DEPTH_FADE above. The scene depth goes to unit 1, since unit 0 already
    // holds the colour map.
    if (stage->depthFadeGiven) {
        program.u_DepthScale::SetValue(stage->depthFadeValue);
        BindSampler(static_cast<u_DepthMap&>(program), 1, builtinImages.currentDepthImage);
    }

    program.SetRequiredVertexPointers();
    DrawAndCheck();
}

// Settles colour and direction separately, starting from full light with a white light image and a
// black direction image. The early returns hand back that start. On the other paths a missing
// world image leaves or puts back one of the two built-in ones, so Render_lightMapping binds the
// results without testing them.
LightMappingSource LightMappingSourceOf(const shaderStage_t& stage)
{
    const shader_t& shader = *tess.surfaceShader;
    LightMappingSource source;
    source.lightImage = builtinImages.whiteImage;
    source.directionImage = builtinImages.blackImage;
    // The shader's first stage is asked, not the stage being drawn: a "nolightmap" surface whose
    // first stage uses vertex colours still goes on to the world's lighting modes. The comparison
    // of list and end guards a shader without stages.
    const bool firstStageVertex = shader.stageList != shader.stageEnd && shader.stageList->rgbGen == CGEN_VERTEX;
    if (((shader.surfaceBits & kSurfaceNoLightmap) && !firstStageVertex) || stage.stageType == ST_COLLAPSE_COLORMAP)
        return source;
    // A picture lies in no place of the map: the model lighting of a loaded map would read the
    // light grid at its screen position, which is dark outside the map, and draw it black.
    if (backEnd.projection2D)
        return source;

    // World surfaces and models have their own pairs of modes, so one view can draw walls from
    // lightmaps (3) and a model from the grid (2).
    const WorldState& world = R_WorldState();
    source.colorMode = tess.bspSurface ? world.worldLightingMode : world.modelLightingMode;
    source.directionMode = tess.bspSurface ? world.worldDeluxeMode : world.modelDeluxeMode;
    switch (source.colorMode) {
    // The grid variant is chosen even if the grid image is missing; it then samples plain white.
    case COLOR_GRID:
        source.lightImage = world.lightGrid1Image ? world.lightGrid1Image : builtinImages.whiteImage;
        source.gridLighting = true;
        break;
    case COLOR_MAP:
        // Unlike a world surface, a model whose lightmap number is outside the list stays in map
        // mode and keeps the white image.
        if (image_t* lightmap = ListImage(world.lightmapImages, tess.lightmapNum)) {
            source.lightImage = lightmap;
        } else if (tess.bspSurface) {
            // A world surface without its lightmap keeps the light baked into its vertexes.
            source.colorMode = COLOR_VERTEX;
            source.directionMode = DIRECTION_NONE;
        }
        break;
    case COLOR_VERTEX:
        break;
    // Values outside 1 to 3 are folded into full light, so a stored 7 becomes 0 and the caller
    // needs to compare with the named modes alone.
    default:
        source.colorMode = COLOR_FULL;
        break;
    }
    // Looked at after the switch, because the fallback to vertex light above also resets the
    // direction mode to none.
    if (source.directionMode == DIRECTION_GRID) {
        source.directionImage = world.lightGrid2Image ? world.lightGrid2Image : builtinImages.blackImage;
        source.gridDirection = true;
    } else if (source.directionMode == DIRECTION_MAP) {
        // Deluxe maps are found by the lightmap's number. If there is none, the deluxe variant is
        // still selected and reads the black image.
        image_t* deluxe = ListImage(world.deluxemapImages, tess.lightmapNum);
        if (deluxe)
            source.directionImage = deluxe;
        source.deluxeMapping = true;
    }
    return source;
}

// Turns the result of LightMappingSourceOf into macros, uniforms and textures. The units bound
// here are fixed: 0 diffuse, 1 normal, 3 material, 4 light, 5 direction, 6 glow and 9 light tiles.
// A new sampler needs a number that neither these nor the helpers use.
void Render_lightMapping(shaderStage_t* stage)
{
    if (Recording()) {
        Tess_DrawIndexed();
        return;
    }
    GLimp_LogComment("--- Render_lightMapping ---\n");
    const backEndSettings_t settings = R_BackEndSettings();

    const LightMappingSource source = LightMappingSourceOf(*stage);
    // A copy, so that showing lightmaps does not alter the stage itself. Without the blend and
    // alpha test bits the surface is drawn opaque, and the same reduced bits go to
    // SetUniform_AlphaTest below, which keeps GL state and program in agreement.
    uint32_t stateBits = stage->glStateBits;
    if (source.colorMode == COLOR_MAP && settings.showLightMaps)
        stateBits &= ~(GLS_BLEND_BITS | GLS_ATEST_BITS);
    const bool reflective = ReflectsProbes(*stage, settings.reflectionMapping);
    int colorGen = stage->rgbGen;
    // Vertex light comes from the colour array, so red, green and blue of the batch's constant
    // colour are cleared while its alpha stays. This has to happen before the colour modulation is
    // set below; colorGen is a copy and the stage keeps its own rgbGen.
    if (source.colorMode == COLOR_VERTEX) {
        colorGen = CGEN_VERTEX;
        tess.svars.color[0] = tess.svars.color[1] = tess.svars.color[2] = 0.0f;
    }

    GL_State(stateBits);
    GLShader_lightMapping& program = *gl_lightMappingShader;
    program.GLCompileMacro_USE_VERTEX_SKINNING::SetMacro(Skinned());
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(tess.vboVertexAnimation);
    program.GLCompileMacro_USE_BSP_SURFACE::SetMacro(tess.bspSurface);
    program.GLCompileMacro_USE_DELUXE_MAPPING::SetMacro(source.deluxeMapping);
    program.GLCompileMacro_USE_GRID_LIGHTING::SetMacro(source.gridLighting);
    program.GLCompileMacro_USE_GRID_DELUXE_MAPPING::SetMacro(source.gridDirection);
    program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetMacro(stage->heightMapInNormalMap);
    program.GLCompileMacro_USE_RELIEF_MAPPING::SetMacro(stage->useReliefMap);
    program.GLCompileMacro_USE_REFLECTIVE_SPECULAR::SetMacro(reflective);
    program.GLCompileMacro_USE_PHYSICAL_MAPPING::SetMacro(stage->usePhysicalMap);
    program.BindProgram(stage->deformProgramIndex);

    const StageFrame frame;
    // World surfaces get by with the view origin and the combined matrix. Models also need the
    // model matrix, bones and frame blending of SetMeshUniforms, and take the viewer's position
    // straight from the view parameters.
    if (tess.bspSurface) {
        program.u_ViewOrigin::SetValue(frame.viewOrigin);
        program.u_ModelViewProjectionMatrix::SetValue(false, ModelViewProjection());
    } else {
        program.u_ViewOrigin::SetValue(backEnd.viewParms.orientation.origin);
        SetMeshUniforms(program, frame);
    }
    // The light count, the light buffer and the tile image belong together and are supplied under
    // the same condition. The renderer setting has to be exactly 1.
    if (GLimp_Config2().realtimeLighting && r_realtimeLightingRenderer.Get() == 1) {
        program.u_numLights::SetValue(RB_BufferedLightCount());
        RB_BindLightBuffer(program, program);
        BindSampler(static_cast<u_LightTiles&>(program), 9, builtinImages.lighttileRenderImage);
    }
    program.u_Time::SetValue(StageTime());
    // The programs read a negative factor as light that still wants the map's scale.
    const float inverseLightFactor = ViewInverseLightFactor();
    // Full light counts as unlit, since its light image is merely white. With a view factor of 0.5
    // such a stage sends 0.5, and a lightmapped one sends -0.5.
    const bool unlit = stage->unlitShaderStage || source.colorMode == COLOR_FULL;
    program.u_InverseLightFactor::SetValue(unlit ? inverseLightFactor : -inverseLightFactor);
    SetColorModulation(program, colorGen, stage->alphaGen);
    program.SetUniform_AlphaTest(stateBits);

    if (stage->useReliefMap)
        SetReliefMapping(program, *stage, settings, 2);
    BindSampler(static_cast<u_DiffuseMap&>(program), 0, stage->bundles[TB_COLORMAP].images[0]);
    // A lightmap stage keeps its coordinates as they are, never those of the stage before.
    matrix_t identity;
    MatrixIdentity(identity);
    program.u_TextureMatrix::SetValue(
        false, stage->stageType != ST_LIGHTMAP ? tess.svars.texMatrices[TB_COLORMAP] : identity);
    // A stage that keeps its heights in the normal map needs that image even when normal mapping
    // is switched off.
    if (settings.normalMapping || stage->heightMapInNormalMap) {
        BindSampler(static_cast<u_NormalMap&>(program), 1, stage->bundles[TB_NORMALMAP].images[0]);
        SetNormalScale(program, *stage);
    }
    // A stage without a material map has no specular colour: black, never what an earlier
    // draw left on the unit.
    const bool materialMap = stage->useSpecularMap || stage->usePhysicalMap;
    BindSampler(static_cast<u_MaterialMap&>(program), 3,
        materialMap ? stage->bundles[TB_MATERIALMAP].images[0] : builtinImages.blackImage);
    // A physical map shares unit 3 with the specular map but gets no exponent.
    if (stage->useSpecularMap)
        SetSpecularExponent(program, *stage, settings);
    if (reflective)
        BindNearestProbes(program);

    // Either half may come from the grid by itself: a lightmapped surface with grid direction has
    // gridLighting false and gridDirection true, and still needs origin and scale to find its
    // place in the grid.
    if (source.gridLighting || source.gridDirection) {
        if (const bspWorld_t* world = R_WorldState().world) {
            program.u_LightGridOrigin::SetValue(world->lightGridGLOrigin);
            program.u_LightGridScale::SetValue(world->lightGridGLScale);
        }
    }
    // Unit 4 serves two samplers of different names, of which one is set per draw, matching the
    // USE_GRID_LIGHTING variant. Unit 5 below works the same way for the direction.
    if (source.colorMode == COLOR_GRID)
        BindSampler(static_cast<u_LightGrid1&>(program), 4, source.lightImage);
    else
        BindSampler(static_cast<u_LightMap&>(program), 4, source.lightImage);
    if (source.directionMode == DIRECTION_GRID)
        BindSampler(static_cast<u_LightGrid2&>(program), 5, source.directionImage);
    else
        BindSampler(static_cast<u_DeluxeMap&>(program), 5, source.directionImage);
    if (settings.glowMapping)
        BindSampler(static_cast<u_GlowMap&>(program), 6, stage->bundles[TB_GLOWMAP].images[0]);

    program.SetRequiredVertexPointers();
    DrawAndCheck();
}

// Draws a cube map reflection bent by the normal map. The cube is on unit 0 and the normal map on
// unit 1, and it is the normal map's texture matrix that gets uploaded, not the colour map's.
void Render_reflection_CB(shaderStage_t* stage)
{
    if (Recording()) {
        Tess_DrawIndexed();
        return;
    }
    GLimp_LogComment("--- Render_reflection_CB ---\n");
    const backEndSettings_t settings = R_BackEndSettings();

    GL_State(stage->glStateBits);
    GLShader_reflection& program = *gl_reflectionShader;
    program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetMacro(stage->heightMapInNormalMap);
    program.GLCompileMacro_USE_RELIEF_MAPPING::SetMacro(stage->useReliefMap);
    program.GLCompileMacro_USE_VERTEX_SKINNING::SetMacro(Skinned());
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(Interpolated());
    program.BindProgram(stage->deformProgramIndex);

    program.u_ViewOrigin::SetValue(backEnd.viewParms.orientation.origin);
    // The probes were captured with the map's light factor in them; unset, the factor of 0
    // drew every reflection black.
    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    SetMeshUniforms(program, StageFrame());
    // The white cube first: where no probe is looked up (r_reflectionMapping 0, no probes
    // built) the unit would otherwise keep whatever cube map an earlier draw left on it. An
    // entity reflects the probe nearest to where it stands, the world the one nearest the viewer.
    BindSampler(static_cast<u_ColorMapCube&>(program), 0, builtinImages.whiteCubeImage);
    const trRefEntity_t* entity = backEnd.currentEntity;
    const float* probePoint = entity && entity != &R_WorldEntity() ? entity->e.origin : backEnd.viewParms.orientation.origin;
    // With bindless textures the sampler has to be given the probe's handle as well. A handle of 0
    // is not sent, so the white cube set above stays in force.
    const uint64_t cubeHandle = R_BindNearestCubeMap(0, probePoint);
    if (cubeHandle && GLimp_Config2().hasBindlessTexture)
        static_cast<u_ColorMapCube&>(program).SetValueBindless(cubeHandle);
    BindSampler(static_cast<u_NormalMap&>(program), 1, stage->bundles[TB_NORMALMAP].images[0]);
    SetNormalScale(program, *stage);
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_NORMALMAP]);
    if (stage->useReliefMap)
        SetReliefMapping(program, *stage, settings, 15);

    program.SetRequiredVertexPointers();
    DrawAndCheck();
}

// The sky box, screen and portal programs are built only with their features (not with
// r_fastsky, with bloom, unless r_noportals): without one its stages draw nothing.
void Render_skybox(shaderStage_t* stage)
{
    // Tested ahead of the recording check, so without the program no draw command is recorded
    // either.
    if (!gl_skyboxShader)
        return;
    if (Recording()) {
        Tess_DrawIndexed();
        return;
    }
    GLimp_LogComment("--- Render_skybox ---\n");

    GL_State(stage->glStateBits);
    GLShader_skybox& program = *gl_skyboxShader;
    program.BindProgram(stage->deformProgramIndex);
    program.u_ViewOrigin::SetValue(backEnd.viewParms.orientation.origin);
    // The temporary StageFrame lives until the end of this statement, long enough for the upload
    // to read its matrix; a pointer to the matrix kept for later would dangle.
    program.u_ModelMatrix::SetValue(false, StageFrame().transformMatrix);
    program.u_ModelViewProjectionMatrix::SetValue(false, ModelViewProjection());
    BindSampler(static_cast<u_ColorMapCube&>(program), 0, stage->bundles[TB_COLORMAP].images[0]);
    // Above any alpha there is: the sky box is never alpha-tested.
    program.u_AlphaThreshold::SetValue(1.5f);
    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);

    program.SetRequiredVertexPointers();
    DrawAndCheck();
}

namespace {

// The arrays of the attribute bits from the batch, and the colour as the constant svars colour.
void SetPointersWithConstantColor(uint32_t attribBits)
{
    // The colour bit must stay out of attribBits: GL takes the constant set on the next line just
    // for an attribute whose array is disabled.
    GL_VertexAttribPointers(attribBits);
    glVertexAttrib4fv(ATTR_INDEX_COLOR, tess.svars.color);
}

} // namespace

// Sends positions and one constant colour. Neither a texture coordinate array nor
// tess.svars.texMatrices reaches this program, so stage texture transforms have no effect here.
void Render_screen(shaderStage_t* stage)
{
    if (!gl_screenShader)
        return;
    if (Recording()) {
        Tess_DrawIndexed();
        return;
    }
    GLimp_LogComment("--- Render_screen ---\n");

    GL_State(stage->glStateBits);
    GLShader_screen& program = *gl_screenShader;
    program.BindProgram(stage->deformProgramIndex);
    SetPointersWithConstantColor(1u << ATTR_INDEX_POSITION);
    program.u_ModelViewProjectionMatrix::SetValue(false, ModelViewProjection());
    const uint64_t currentMap = BindAnimatedImage(0, &stage->bundles[TB_COLORMAP]);
    if (GLimp_Config2().hasBindlessTexture)
        program.u_CurrentMap::SetValueBindless(currentMap);
    DrawAndCheck();
}

// Drawn also while the material system records: portals are not part of its world.
void Render_portal(shaderStage_t* stage)
{
    if (!gl_portalShader)
        return;
    GLimp_LogComment("--- Render_portal ---\n");

    GL_State(stage->glStateBits);
    GLShader_portal& program = *gl_portalShader;
    program.BindProgram(stage->deformProgramIndex);
    SetPointersWithConstantColor(1u << ATTR_INDEX_POSITION | 1u << ATTR_INDEX_TEXCOORD);
    // Sent as a reciprocal, so that a range of 256 becomes 0.00390625. The shader's portal range
    // must not be 0.
    program.u_InversePortalRange::SetValue(1.0f / tess.surfaceShader->portalRange);
    program.u_ModelViewMatrix::SetValue(false, glState.modelViewMatrix[glState.stackIndex]);
    program.u_ModelViewProjectionMatrix::SetValue(false, ModelViewProjection());
    const uint64_t currentMap = BindAnimatedImage(0, &stage->bundles[TB_COLORMAP]);
    if (GLimp_Config2().hasBindlessTexture)
        program.u_CurrentMap::SetValueBindless(currentMap);
    DrawAndCheck();
}

// Two draws: the scene behind the batch, distorted, into the other main framebuffer, then
// those pixels back into the current one.
void Render_heatHaze(shaderStage_t* stage)
{
    // Not even a draw command is recorded: this stage has to switch framebuffers between its two
    // draws.
    if (Recording())
        return;
    GLimp_LogComment("--- Render_heatHaze ---\n");

    // The batch is drawn twice; with depth writes masked out, neither draw leaves depth behind.
    GL_State(stage->glStateBits & ~(GLS_DEPTHMASK_TRUE | GLS_ATEST_BITS));
    GLShader_heatHaze& program = *gl_heatHazeShader;
    program.GLCompileMacro_USE_VERTEX_SKINNING::SetMacro(Skinned());
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(Interpolated());
    program.BindProgram(stage->deformProgramIndex);

    program.u_DeformMagnitude::SetValue(FiniteStageValue(stage->deformMagnitudeExpression, 1.0f));
    program.u_ModelViewMatrixTranspose::SetValue(true, glState.modelViewMatrix[glState.stackIndex]);
    program.u_ProjectionMatrixTranspose::SetValue(true, glState.projectionMatrix[glState.stackIndex]);
    program.u_ModelViewProjectionMatrix::SetValue(false, ModelViewProjection());
    // Bones and blending are written out here because this program is given no model matrix, which
    // SetMeshUniforms would set. The conditions match those of the two macros above.
    if (Skinned())
        program.u_Bones::SetValue(2 * tess.numBones, reinterpret_cast<const float*>(tess.bones));
    if (Interpolated())
        program.u_VertexInterpolation::SetValue(glState.vertexAttribsInterpolation);
    if (tess.surfaceShader->deformCount)
        program.u_Time::SetValue(StageTime());

    // The main framebuffers are numbered 0 and 1, so 1 - current names the other one.
    // backEnd.currentMainFBO is left alone, since the function ends with the current one bound
    // again.
    const int current = backEnd.currentMainFBO;
    const int other = 1 - current;
    R_BindFBO(rendererFBOs.mainFBO[other]);
    BindSampler(static_cast<u_NormalMap&>(program), 0, stage->bundles[TB_NORMALMAP].images[0]);
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_NORMALMAP]);
    SetNormalScale(program, *stage);
    // Reads the current framebuffer's image while drawing into the other: in GL, sampling an image
    // that is also being drawn to gives undefined results.
    BindSampler(static_cast<u_CurrentMap&>(program), 1, builtinImages.currentRenderImage[current]);
    program.SetRequiredVertexPointers();
    Tess_DrawIndexed();

    R_BindFBO(rendererFBOs.mainFBO[current]);
    // The roles are swapped for the way back. Program, state, normal map and vertex arrays carry
    // over from the first draw.
    BindSampler(static_cast<u_CurrentMap&>(program), 1, builtinImages.currentRenderImage[other]);
    // A magnitude of 0 copies the pixels without distorting them a second time.
    program.u_DeformMagnitude::SetValue(0.0f);
    DrawAndCheck();
}

// Mixes the rendered scene, the portal view and the scene depth on units 0 to 2, with the normal
// map on unit 3. The optical numbers are script expressions evaluated at each draw, with a finite
// fallback for each.
void Render_liquid(shaderStage_t* stage)
{
    if (Recording()) {
        Tess_DrawIndexed();
        return;
    }
    GLimp_LogComment("--- Render_liquid ---\n");
    const backEndSettings_t settings = R_BackEndSettings();

    // Bits 0 to 17: neither blends nor writes depth.
    GL_State(stage->glStateBits & ~(GLS_BLEND_BITS | GLS_DEPTHMASK_TRUE));
    GLShader_liquid& program = *gl_liquidShader;
    program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetMacro(stage->heightMapInNormalMap);
    program.GLCompileMacro_USE_RELIEF_MAPPING::SetMacro(stage->useReliefMap);
    program.BindProgram(stage->deformProgramIndex);
    program.SetRequiredVertexPointers();

    program.u_ViewOrigin::SetValue(backEnd.viewParms.orientation.origin);
    // A refraction index of 1 does not bend the view, so a script value that is not finite gives
    // clear, undistorted liquid in this respect.
    program.u_RefractionIndex::SetValue(FiniteStageValue(stage->refractionIndexExpression, 1.0f));
    program.u_FresnelPower::SetValue(FiniteStageValue(stage->fresnelPowerExpression, 2.0f));
    program.u_FresnelScale::SetValue(FiniteStageValue(stage->fresnelScaleExpression, 1.0f));
    program.u_FresnelBias::SetValue(FiniteStageValue(stage->fresnelBiasExpression, 0.05f));
    program.u_FogDensity::SetValue(FiniteStageValue(stage->fogDensityExpression, 0.001f));
    // The stage's evaluated colour goes to the fog here; there is no separate colour modulation.
    program.u_FogColor::SetValue(tess.svars.color);
    // With this matrix and the depth image on unit 2, a pixel can be turned back into a position
    // behind the surface.
    program.u_UnprojectMatrix::SetValue(false, backEnd.viewParms.unprojectionMatrix);
    program.u_ModelMatrix::SetValue(false, StageFrame().transformMatrix);
    program.u_ModelViewProjectionMatrix::SetValue(false, ModelViewProjection());
    if (stage->useSpecularMap)
        SetSpecularExponent(program, *stage, settings);

    BindSampler(static_cast<u_CurrentMap&>(program), 0, builtinImages.currentRenderImage[backEnd.currentMainFBO]);
    BindSampler(static_cast<u_PortalMap&>(program), 1, builtinImages.portalRenderImage);
    BindSampler(static_cast<u_DepthMap&>(program), 2, builtinImages.currentDepthImage);
    if (stage->useReliefMap)
        SetReliefMapping(program, *stage, settings, 15);
    BindSampler(static_cast<u_NormalMap&>(program), 3, stage->bundles[TB_NORMALMAP].images[0]);
    SetNormalScale(program, *stage);
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_NORMALMAP]);

    DrawAndCheck();
}

// A callable entry for stages that need no draw, so that whoever calls the recorded renderer does
// not have to test for a missing one.
void Render_none(shaderStage_t*)
{
}
