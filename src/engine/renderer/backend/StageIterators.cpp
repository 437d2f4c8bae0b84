/*
 * Draws the finished batch held in the global tess, with one iterator for each kind of pass. Most
 * iterators first deform and upload the vertexes and set the culling, then walk the shader's
 * stages, skip those whose condition fails, compute what a stage needs and issue the draw. The sky
 * instead swaps the batch's geometry for the sky box and puts the matrices back afterwards, and
 * the lighting pass pairs surface stages with the light shader's stages. All of them work through
 * the shared tess, backEnd and glState, so the upload has to come before the draws, and a
 * program's macros before its binding and uniforms.
 */
#include "engine/renderer/backend/StageIterators.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/log/Log.h"
#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/ForwardLighting.h"
#include "engine/renderer/backend/StageComputations.h"
#include "engine/renderer/backend/StageRenderers.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/detail/BatchPalette.h"
#include "engine/renderer/backend/detail/StageFrame.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/gl/VertexAttributes.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/program/BatchVertexPointers.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/BackEndSettings.h"
#include "engine/renderer/records/DrawCommandTextures.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/ExpressionEval.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/FogVolume.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

using Renderer::detail::StageFrame;
using Renderer::detail::StageTime;

namespace {

// The entity flag that swaps front and back faces (a mirrored model).
constexpr int kRenderFlagSwapCulling = 0x800;
constexpr int kLightTypeDirectional = 2;
// The view flag of a scene without the world.
constexpr int kViewFlagNoWorldModel = 0x1;
// Shaders sorted above this are drawn after the opaque world, so a global fog shows on them.
constexpr float kGlobalFogSortAbove = 4.0f;

void LogIteratorComment(const char* iterator)
{
    GLimp_LogCommentf("--- %s( %s, %i vertices, %i triangles ) ---\n", iterator,
        tess.surfaceShader ? tess.surfaceShader->name : "NULL", tess.numVertexes, tess.numIndexes / 3);
}

// Batches drawn from buffers of their own have nothing to upload.
bool DrawsFromOwnBuffers()
{
    // Both a vertex and an index buffer must be bound, and neither may be the shared one of tess.
    // If just one of them is shared, the batch still counts as needing an upload.
    return glState.currentVBO && glState.currentIBO && glState.currentVBO != tess.vbo && glState.currentIBO != tess.ibo;
}

// What every drawing iterator does before its stages.
void PrepareBatch()
{
    // The deform comes before the upload, so that the buffers receive the deformed vertexes.
    if (tess.surfaceShader->autoSpriteMode)
        Tess_AutospriteDeform(tess.surfaceShader->autoSpriteMode);
    if (!DrawsFromOwnBuffers())
        Tess_UpdateVBOs();
    int cullType = tess.surfaceShader->cullMode;
    // The subtraction turns CT_BACK_SIDED into 0 and 0 into CT_BACK_SIDED; only a mode halfway
    // between keeps its value. The swap therefore depends on the numbering of the cull modes.
    if (backEnd.currentEntity && (backEnd.currentEntity->e.renderFlags & kRenderFlagSwapCulling))
        cullType = CT_BACK_SIDED - cullType;
    GL_SetCull(cullType);
}

void BeginIterator(const char* iterator)
{
    LogIteratorComment(iterator);
    // Checking before the batch touches GL keeps earlier errors from being blamed on it.
    GL_CHECK_ERRORS();
    PrepareBatch();
}

// A stage is drawn when its condition is neither 0 nor not a number.
bool StageEnabled(const shaderStage_t& stage)
{
    // An empty expression evaluates to the default of 1, so a stage without a condition is drawn.
    // Not-a-number needs its own test because it compares unequal to 0.
    const float condition = Tess_EvalExpression(stage.ifExpression, 1.0f);
    return condition != 0.0f && !std::isnan(condition);
}

void BeginPolygonOffset(const backEndSettings_t& settings)
{
    // EndPolygonOffset tests the same flag, so the shader of the batch must not change between the
    // two calls.
    if (!tess.surfaceShader->polygonOffset)
        return;
    glEnable(GL_POLYGON_OFFSET_FILL);
    GL_SetPolygonOffset(settings.offsetFactor, settings.offsetUnits);
}

void EndPolygonOffset()
{
    if (tess.surfaceShader->polygonOffset)
        glDisable(GL_POLYGON_OFFSET_FILL);
}

bool Skinned()
{
    // Decides both the skinning macro and whether the bones are sent, so the program variant and
    // its uniforms agree.
    return GLimp_Config2().hasVertexSkinning && tess.vboVertexSkinning;
}

// The fog the batch lies in, or null when it gets no fog pass.
const fogVolume_t* PassFog(const backEndSettings_t& settings)
{
    const shader_t& shader = *tess.surfaceShader;
    if (settings.noFog || tess.fogNum <= 0 || shader.fogPassMode == 0 || shader.noFog || !settings.lyndFog
        || (backEnd.refdef.viewFlags & kViewFlagNoWorldModel))
        return nullptr;
    // Fog numbers start at 1: in a world with numFogs of 3, only 1 and 2 get past the checks.
    const bspWorld_t* world = R_WorldState().world;
    // A fog number the world does not have gets no pass, rather than a read past its list.
    if (!world || tess.fogNum >= world->numFogs)
        return nullptr;
    const fogVolume_t& fog = world->fogs[tess.fogNum];
    // A negative brush number marks the global fog, which no brush bounds. A shader sorted at
    // exactly 4 still gets no pass from it.
    if (fog.brushNumber < 0 && shader.shaderSort <= kGlobalFogSortAbove)
        return nullptr;
    // Points into the world's own list, so the caller must not keep it beyond the world.
    return &fog;
}

float Dot(const float* a, const float* b)
{
    // Reads three floats only, so a plane of four can be passed for its normal alone.
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Where the batch's vertexes go: the frame and view, the bones and the blend between animation
// frames, and the time of the vertex deforms.
template <typename Program>
void SetVertexPlacement(Program& program, const StageFrame& frame)
{
    program.u_ModelMatrix::SetValue(false, frame.transformMatrix);
    program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    // These two conditions are the ones the callers use for the skinning and animation macros, so
    // bones and blend go only to a variant built for them. The program must already be bound.
    if (Skinned())
        program.u_Bones::SetValue(2 * tess.numBones, reinterpret_cast<const float*>(tess.bones));
    if (glState.vertexAttribsInterpolation > 0.0f)
        program.u_VertexInterpolation::SetValue(glState.vertexAttribsInterpolation);
    program.u_Time::SetValue(StageTime());
}

} // namespace

void Render_fog(const fogVolume_t& fog)
{
    GLimp_LogCommentf("--- Render_fog( fogNum = %i, originalBrushNumber = %i ) ---\n", tess.fogNum, fog.brushNumber);
    const StageFrame frame;
    const float* modelView = glState.modelViewMatrix[glState.stackIndex];
    vec3_t local;
    // The batch's origin relative to the eye, still along the world's axes.
    for (int i = 0; i < 3; ++i)
        local[i] = frame.origin[i] - backEnd.viewParms.orientation.origin[i];
    // Elements 2, 6 and 10 are the third row of the column-major matrix, which yields the
    // eye-space z; negated, it grows ahead of the eye. The fourth term is how far the origin lies
    // along the view's forward axis. A vertex at the origin of a batch 100 units ahead thus gets
    // 100 * tcScale, plus the half texel added below.
    vec4_t distanceVector = {-modelView[2], -modelView[6], -modelView[10], Dot(local, backEnd.viewParms.orientation.axis[0])};
    for (float& value : distanceVector)
        value *= fog.tcScale;
    // Half a texel into the fog image, so the edge of the fog samples no clamped border.
    distanceVector[3] += 1.0f / 512.0f;

    // Without a fog surface these values stand: the plane gives a depth of 1 at every vertex, and
    // the eye has the same.
    vec4_t depthVector = {0.0f, 0.0f, 0.0f, 1.0f};
    float eyeT = 1.0f;
    if (fog.hasSurface) {
        // The plane is carried into the batch's own frame, because the vertexes are given there.
        // With normal (0, 0, 1), distance 64, unturned axes and an origin at height 100, the
        // vector is (0, 0, 1, 36). An eye at local height -50 then gets eyeT = -14, which is 14
        // units below the surface.
        for (int i = 0; i < 3; ++i)
            depthVector[i] = Dot(fog.surface, frame.axis[i]);
        depthVector[3] = Dot(frame.origin, fog.surface) - fog.surface[3];
        eyeT = Dot(frame.viewOrigin, depthVector) + depthVector[3];
    }

    // In mode 1 the equal depth test limits the fog to fragments whose depth is already stored,
    // those the batch itself left visible.
    GL_State(GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA
        | (tess.surfaceShader->fogPassMode == 1 ? GLS_DEPTHFUNC_EQUAL : 0));

    GLShader_fogBrume3& program = *gl_fogBrume3Shader;
    // The macros choose the program variant, so they are set before BindProgram, and the uniforms
    // follow it.
    program.GLCompileMacro_USE_VERTEX_SKINNING::SetMacro(Skinned());
    program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(glState.vertexAttribsInterpolation > 0.0f);
    program.BindProgram(0);

    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    program.u_FogDistanceVector::SetValue(distanceVector);
    program.u_FogDepthVector::SetValue(depthVector);
    program.u_FogEyeT::SetValue(eyeT);
    program.u_Color::SetValue(fog.color);
    SetVertexPlacement(program, frame);
    const uint64_t fogMap = GL_BindToTMU(0, builtinImages.fogImage);
    // With bindless textures the shader reads the image through this handle instead of through
    // unit 0.
    if (GLimp_Config2().hasBindlessTexture)
        program.u_ColorMap::SetValueBindless(fogMap);

    program.SetRequiredVertexPointers();
    Tess_DrawIndexed();
    GL_CHECK_ERRORS();
}

void Tess_StageIteratorColor()
{
    const backEndSettings_t settings = R_BackEndSettings();
    BeginIterator("Tess_StageIteratorColor");
    BeginPolygonOffset(settings);
    // surfaceLastStage is one past the last stage, so equal pointers mean that nothing is drawn.
    for (shaderStage_t* stage = tess.surfaceStages; stage != tess.surfaceLastStage; ++stage) {
        if (!StageEnabled(*stage))
            continue;
        // Colour and texture matrices are worked out anew for each stage, and must be ready before
        // its drawFunction runs.
        Tess_ComputeColor(*stage);
        Tess_ComputeTexMatrices(*stage);
        stage->drawFunction(stage);
    }
    // The fog comes after the stages but inside the polygon offset: its depths must match the ones
    // they wrote, or the equal depth test would reject it.
    if (const fogVolume_t* fog = PassFog(settings))
        Render_fog(*fog);
    EndPolygonOffset();
}

void Tess_StageIteratorPortal()
{
    BeginIterator("Tess_StageIteratorPortal");
    for (shaderStage_t* stage = tess.surfaceStages; stage != tess.surfaceLastStage; ++stage) {
        // The stage's own drawFunction is passed over, and neither colours nor texture matrices
        // are computed here.
        if (StageEnabled(*stage))
            Render_generic3D(stage);
    }
}

// The light is the one whose map is drawn: the sun's maps keep the fragment's depth, the
// others its distance from the light over the radius, which needs the batch's world positions.
void Tess_StageIteratorShadowFill()
{
    const backEndSettings_t settings = R_BackEndSettings();
    const sceneLight_t* light = RB_CurrentLight().light;
    // With no current light this is false and the light's origin and radius are left unset below.
    const bool directional = light && light->rlType == kLightTypeDirectional;
    BeginIterator("Tess_StageIteratorShadowFill");
    BeginPolygonOffset(settings);
    const bool recording = drawCommandTextures.generatingWorldCommandBuffer;
    for (shaderStage_t* stage = tess.surfaceStages; stage != tess.surfaceLastStage; ++stage) {
        if (!StageEnabled(*stage))
            continue;
        Tess_ComputeTexMatrices(*stage);
        if (!stage->fillPassStage)
            continue;
        GLimp_LogComment("--- Render_shadowFill ---\n");
        // While the world's command buffer is being generated, the stage walk still runs but
        // neither sets state nor draws.
        if (recording)
            continue;

        // Depth only: what blends is drawn as opaque into the shadow map.
        GL_State(stage->glStateBits & ~GLS_BLEND_BITS);
        GLShader_shadowFill& program = *gl_shadowFillShader;
        program.GLCompileMacro_USE_VERTEX_SKINNING::SetMacro(Skinned());
        program.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(glState.vertexAttribsInterpolation > 0.0f);
        program.GLCompileMacro_LIGHT_DIRECTIONAL::SetMacro(directional);
        program.BindProgram(stage->deformProgramIndex);
        if (light && !directional) {
            program.u_LightOrigin::SetValue(light->origin);
            program.u_LightRadius::SetValue(light->radius);
        }

        if (settings.debugShadowMaps) {
            // The remainder picks one of eight colours, so batch 13 takes entry 5. A negative
            // count leaves a negative remainder, and abs keeps the index within 0 to 7.
            const int batch = std::abs(backEnd.pc.batches.load(std::memory_order_relaxed) % 8);
            program.u_Color::SetValue(Renderer::detail::kBatchPalette[batch]);
        }
        program.SetUniform_AlphaTest(stage->glStateBits);
        const StageFrame frame;
        SetVertexPlacement(program, frame);
        // Has to follow SetVertexPlacement, which has just written the frame's matrix into the
        // same uniform.
        if (light)
            program.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);

        // Only an alpha test needs the stage's texture; the others sample nothing of it.
        uint64_t colorMap = 0;
        if (stage->glStateBits & GLS_ATEST_BITS) {
            colorMap = GL_BindToTMU(0, stage->bundles[TB_COLORMAP].images[0]);
            program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
        } else {
            colorMap = GL_BindToTMU(0, builtinImages.whiteImage);
        }
        if (GLimp_Config2().hasBindlessTexture)
            program.u_ColorMap::SetValueBindless(colorMap);

        program.SetRequiredVertexPointers();
        Tess_DrawIndexed();
        GL_CHECK_ERRORS();
    }
    // Disabling what is already off does nothing, so the shader's flag need not be tested.
    glDisable(GL_POLYGON_OFFSET_FILL);
}

// FIXME: the view records that its sky was drawn once something reads it.
void Tess_StageIteratorSky()
{
    LogIteratorComment("Tess_StageIteratorSky");
    // Cleared before the fastSky test, so the sky stops being pending even when it is not drawn.
    materialSystem.skyPending = false;
    const backEndSettings_t settings = R_BackEndSettings();
    if (settings.fastSky)
        return;

    // A portal view's projection clips at the portal's plane, which would cut the sky box
    // about the eye: the sky takes the view's own projection.
    const bool portalView = backEnd.viewParms.portalLevel > 0;
    matrix_t savedProjection;
    // Copied by value, since setting the projection below replaces the matrix at the top of the
    // stack.
    MatrixCopy(glState.projectionMatrix[glState.stackIndex], savedProjection);
    if (portalView)
        GL_SetProjectionMatrix(backEnd.viewParms.projectionMatrix);

    // The sky turns with the view but never comes nearer: the view's axes without its origin.
    static constexpr matrix_t kWorldToGL = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    static constexpr vec3_t kNoOrigin = {0.0f, 0.0f, 0.0f};
    matrix_t viewFrame, inverseFrame, modelView;
    MatrixFromVectors(
        viewFrame, backEnd.viewParms.orientation.axis[0], backEnd.viewParms.orientation.axis[1], backEnd.viewParms.orientation.axis[2], kNoOrigin);
    MatrixAffineInverse(viewFrame, inverseFrame);
    // The inverse takes world directions to the view's axes, and kWorldToGL then takes those to
    // GL's: forward x becomes -z, left y becomes -x and up z becomes y. The order of the factors
    // matters.
    MatrixMultiply(kWorldToGL, inverseFrame, modelView);
    matrix_t savedModelView;
    MatrixCopy(glState.modelViewMatrix[glState.stackIndex], savedModelView);
    GL_SetModelViewMatrix(modelView);
    // The eye is inside the box, so the faces to draw are the ones turned inwards.
    GL_SetCull(CT_BACK_SIDED);
    // On the far plane, behind everything; r_showSky puts it in front instead.
    const double depth = settings.showSky ? 0.0 : 1.0;
    // Equal ends give every fragment the same depth, whatever the size of the box.
    glDepthRange(depth, depth);

    // The sky surfaces collected so far are dropped and the sky box takes their place, while the
    // shader and its stages stay. In a world without a sky box the batch remains empty.
    tess.numIndexes = 0;
    tess.numVertexes = 0;
    tess.multiDrawPrimitives = 0;
    if (drawSurf_t* sky = R_WorldState().skyboxSurface)
        Tess_Surface(reinterpret_cast<SurfaceType*>(sky->surface));
    if (glState.currentVBO)
        GL_VertexAttribPointers(1u << ATTR_INDEX_POSITION);

    GLShader_skybox& program = *gl_skyboxShader;
    program.BindProgram(0);
    program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    // The cube stays on unit 0 and the clouds use unit 1, so binding one never displaces the
    // other.
    auto cube = [&program](image_t* image) {
        const uint64_t handle = GL_BindToTMU(0, image);
        if (GLimp_Config2().hasBindlessTexture)
            program.u_ColorMapCube::SetValueBindless(handle);
    };
    const shader_t& shader = *tess.surfaceShader;
    if (shader.skyParms.outerCube) {
        GL_State(GLS_DEPTHMASK_TRUE);
        cube(shader.skyParms.outerCube);
        program.u_UseCloudMap::SetValue(false);
        program.SetUniform_AlphaTest(0);
        Tess_DrawIndexed();
    }
    if (settings.showTris) {
        // Lines with the depth test always passing, so the wireframe shows over the box just
        // drawn.
        GL_State(GLS_POLYMODE_LINE | GLS_DEPTHFUNC_ALWAYS);
        cube(builtinImages.whiteCubeImage);
        program.u_UseCloudMap::SetValue(false);
        program.SetUniform_AlphaTest(0);
        Tess_DrawIndexed();
    }

    program.u_UseCloudMap::SetValue(true);
    program.u_CloudHeight::SetValue(shader.skyParms.skyHeight);
    for (shaderStage_t* stage = tess.surfaceStages; stage != tess.surfaceLastStage; ++stage) {
        if (!StageEnabled(*stage))
            continue;
        Tess_ComputeTexMatrices(*stage);
        program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
        const uint64_t cloudMap = GL_BindToTMU(1, stage->bundles[TB_COLORMAP].images[0]);
        if (GLimp_Config2().hasBindlessTexture)
            program.u_CloudMap::SetValueBindless(cloudMap);
        program.SetUniform_AlphaTest(stage->glStateBits);
        GL_State(stage->glStateBits);
        // Stages of other types still set their texture and state, but draw nothing.
        if (stage->stageType == ST_COLORMAP)
            Tess_DrawIndexed();
    }

    // The depth range and matrices outlive this call, so they are put back for the next batch. The
    // early return above leaves before any of them is changed.
    glDepthRange(0.0, 1.0);
    if (portalView)
        GL_SetProjectionMatrix(savedProjection);
    GL_SetModelViewMatrix(savedModelView);
    GL_CHECK_ERRORS();
}

void Tess_StageIteratorLighting()
{
    // surfaceShader must be set, while a missing light shader is logged as NULL and ends the pass
    // below, before any deform or upload.
    GLimp_LogCommentf("--- Tess_StageIteratorLighting( %s, %s, %i vertices, %i triangles ) ---\n",
        tess.surfaceShader->name, tess.lightShader ? tess.lightShader->name : "NULL", tess.numVertexes,
        tess.numIndexes / 3);
    GL_CHECK_ERRORS();
    if (!tess.lightShader || !RB_CurrentLight().light)
        return;
    PrepareBatch();
    GL_State(RB_LightingStateBits());
    const backEndSettings_t settings = R_BackEndSettings();
    BeginPolygonOffset(settings);
    for (shaderStage_t* stage = tess.surfaceStages; stage != tess.surfaceLastStage; ++stage) {
        if (!StageEnabled(*stage))
            continue;
        Tess_ComputeTexMatrices(*stage);
        // Each enabled surface stage meets each enabled attenuation stage. One surface stage with
        // lightPassStage set and two attenuation stages give two draws.
        for (shaderStage_t* lightStage = tess.lightShader->stageList; lightStage != tess.lightShader->stageEnd;
             ++lightStage) {
            if (lightStage->stageType != ST_ATTENUATIONMAP_XY || !StageEnabled(*lightStage))
                continue;
            // The attenuation must be computed first, as the lighting draw for this pair follows
            // at once.
            RB_ComputeFinalAttenuation(*lightStage);
            if (stage->lightPassStage)
                Render_forwardLighting(*stage, *lightStage);
        }
    }
    EndPolygonOffset();
}

void Tess_StageIteratorDebug()
{
    GLimp_LogCommentf(
        "--- Tess_StageIteratorDebug( %i vertices, %i triangles ) ---\n", tess.numVertexes, tess.numIndexes / 3);
    GL_CHECK_ERRORS();
    // Walks no stages and binds no program: the draw uses whatever program, state and culling the
    // caller left.
    if (DrawsFromOwnBuffers()) {
        Tess_DrawIndexed();
        return;
    }
    Tess_UpdateVBOs();
    if (glState.currentVBO) {
        constexpr uint32_t kDebugAttributes
            = 1u << ATTR_INDEX_POSITION | 1u << ATTR_INDEX_TEXCOORD | 1u << ATTR_INDEX_COLOR;
        // The mask asks only for attributes the buffer really has, so one without colours gets
        // position and texture coordinates alone.
        GL_VertexAttribPointers(glState.currentVBO->attribBits & kDebugAttributes);
    }
    Tess_DrawIndexed();
}

// Tessellates only: what is read back is the batch itself, which reaches here only when it
// overflowed.
void Tess_StageIteratorNoDraw()
{
    Log::DefaultLogger().Warn("non-drawing tessellation overflow");
}
