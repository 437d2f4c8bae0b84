#include "engine/renderer/backend/ShadowMaps.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Plane.h"
#include "engine/core/math/Vector.h"
#include "engine/core/math/VectorInline.h"
#include "engine/renderer/backend/DebugPrimitives.h"
#include "engine/renderer/backend/ForwardLighting.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/ViewRendering.h"
#include "engine/renderer/frontend/LightInteractions.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/detail/GLStateCalls.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/records/ViewParms.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Frustum.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

using Renderer::detail::StateCalls;

namespace {

constexpr int kLightOmni = 0;
constexpr int kLightProjective = 1;
constexpr int kLightDirectional = 2;

constexpr int kCubeSides = 6;
constexpr uint8_t kDebugQuads = 3;
// The near plane of a light's clip matrix faces away from the light.
constexpr int kLightSidePlane = 4;
constexpr int kMaxSplits = 4;
constexpr int kShadowModeEVSM = 6;

// Entities that cast no shadow: the depth-hacked view weapon and those flagged so.
constexpr int kRenderFlagsNoShadow = 0x8 | 0x10;
constexpr int kRenderFlagDepthHack = 0x8;
constexpr double kDepthHackFar = 0.3;
// Translucent sorts draw after the lights and cast no shadow.
constexpr float kLastShadowSort = 4.0f;

// The engine's x forward, y left, z up to GL's eye axes: -z forward, x right, y up.
constexpr matrix_t kAxisConversion = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

// Each cube face as seen from the light: its rotation and the field of view. The faces look
// along +x, -x, +y, -y, +z and -z with GL's cube-map orientation of each, so that the lighting
// samples the cube with the world direction from the light; the negative field of view
// mirrors the faces that a rotation alone would show flipped.
struct CubeFace {
    float roll, yaw, pitch, fov;
};
constexpr CubeFace kCubeFaces[kCubeSides] = {
    {90.0f, 0.0f, 0.0f, 90.0f},
    {90.0f, 180.0f, 0.0f, -90.0f},
    {0.0f, 90.0f, 0.0f, 90.0f},
    {0.0f, -90.0f, 0.0f, -90.0f},
    {0.0f, 90.0f, -90.0f, 90.0f},
    {0.0f, 90.0f, 90.0f, -90.0f},
};

float Setting(const char* name)
{
    return Cvar_VariableValue(name);
}

int Splits()
{
    return std::clamp(static_cast<int>(Setting("r_parallelShadowSplits")), 0, kMaxSplits);
}

void CheckBound(const FBO_t* fbo)
{
    if (Setting("r_checkGLErrors") > 0.0f)
        R_CheckFBO(fbo);
}

// The inverse of the frame with these axes at that origin: the axes as rows.
void MatrixFromAxisRows(matrix_t m, const vec3_t axis[3], const vec3_t origin)
{
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            m[column * 4 + row] = axis[row][column];
        m[12 + row] = -DotProduct(axis[row], origin);
        m[row * 4 + 3] = 0.0f;
    }
    m[15] = 1.0f;
}

// The columns of a rotation: forward, left, up.
void AxesOf(const matrix_t rotation, vec3_t axis[3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            axis[i][j] = rotation[i * 4 + j];
}

void Transform(const matrix_t m, const vec3_t point, vec3_t out, bool divide)
{
    const vec4_t in = {point[0], point[1], point[2], 1.0f};
    vec4_t clip;
    MatrixTransform4(m, in, clip);
    const float w = divide ? clip[3] : 1.0f;
    for (int i = 0; i < 3; ++i)
        out[i] = clip[i] / w;
}

void ClearBounds(vec3_t bounds[2])
{
    for (int i = 0; i < 3; ++i) {
        bounds[0][i] = 99999.0f;
        bounds[1][i] = -99999.0f;
    }
}

void AddToBounds(vec3_t bounds[2], const vec3_t point)
{
    for (int i = 0; i < 3; ++i) {
        bounds[0][i] = std::min(bounds[0][i], point[i]);
        bounds[1][i] = std::max(bounds[1][i], point[i]);
    }
}

bool IsEmpty(const vec3_t bounds[2])
{
    return bounds[0][0] > bounds[1][0];
}

void Corner(const vec3_t bounds[2], int index, vec3_t out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = bounds[(index >> i) & 1][i];
}

// The world bounds of the surface kinds that keep them, null for the others. Each of those
// records starts with its kind and then its bounds.
struct BoundedSurface {
    int surfaceType;
    vec3_t bounds[2];
};
const BoundedSurface* SurfaceBounds(const int* surface)
{
    const auto type = static_cast<SurfaceType>(*surface);
    const bool bounded = type == SurfaceType::Face || type == SurfaceType::Grid || type == SurfaceType::Triangles
        || type == SurfaceType::VBOMesh;
    return bounded ? reinterpret_cast<const BoundedSurface*>(surface) : nullptr;
}

bool Culled(const cplane_t planes[kFrustumPlanes], const vec3_t bounds[2], bool caster)
{
    for (int i = 0; i < kFrustumPlanes; ++i) {
        // Casters between the light and the frustum still throw their shadow into it.
        if (caster && i == kLightSidePlane)
            continue;
        if (BoxOnPlaneSide(bounds[0], bounds[1], &planes[i]) == 2)
            return true;
    }
    return false;
}

// The two images of a level (or split) that the soft-shadow blur ping-pongs between: the
// start makes the second ones only for the moment formats, which filter well.
image_t* BlurPartner(image_t* const* images, int index)
{
    const int partner = index + kShadowMapSizes;
    return partner < builtinImages.numShadowMaps ? images[partner] : nullptr;
}

void BlurPass(GLShader& shader, u_ColorMap& colorMap, u_DeformMagnitude& magnitude, u_TexScale& texScale,
    u_ModelViewProjectionMatrix& mvp, image_t* source, int size)
{
    StateCalls().clear(GL_COLOR_BUFFER_BIT);
    shader.BindProgram(0);
    magnitude.SetValue(1.0f);
    const vec2_t scale = {1.0f / static_cast<float>(size), 1.0f / static_cast<float>(size)};
    texScale.SetValue(scale);
    const uint64_t handle = GL_BindToTMU(0, source);
    if (GLimp_Config2().hasBindlessTexture)
        colorMap.SetValueBindless(handle);
    Tess_InstantQuad(mvp, 0.0f, 0.0f, static_cast<float>(size), static_cast<float>(size));
}

// Blurs the map in x into its partner and back in y, where shadows are soft.
void BlurShadowMap(FBO_t* fbo, image_t* map, image_t* partner)
{
    if (!fbo || !map || !partner)
        return;
    const int size = fbo->width;
    R_BindFBO(fbo);
    R_AttachFBOTexture2D(GL_TEXTURE_2D, partner->glTexture);
    CheckBound(fbo);
    GL_SetViewport(0, 0, size, size);
    GL_SetScissor(0, 0, size, size);
    GL_SetCull(CT_TWO_SIDED);
    GL_State(GLS_DEPTHTEST_DISABLE);
    GL_PushMatrix();
    matrix_t ortho;
    MatrixOrthogonalProjection(
        ortho, 0.0f, static_cast<float>(size), 0.0f, static_cast<float>(size), -99999.0f, 99999.0f);
    GL_SetProjectionMatrix(ortho);
    GLShader_blurX& blurX = *gl_blurXShader;
    BlurPass(blurX, blurX, blurX, blurX, blurX, map, size);
    R_AttachFBOTexture2D(GL_TEXTURE_2D, map->glTexture);
    GLShader_blurY& blurY = *gl_blurYShader;
    BlurPass(blurY, blurY, blurY, blurY, blurY, partner, size);
    GL_PopMatrix();
}

bool SunMapsHoldDepth()
{
    return GLimp_Config2().shadowingMode == kShadowModeEVSM && Setting("r_evsmPostProcess") != 0.0f;
}

void SoftenShadows(const sceneLight_t& light, int side)
{
    if (light.inverted || Setting("r_softShadowsPP") == 0.0f || light.rlType == kLightOmni)
        return;
    if (light.rlType == kLightProjective) {
        BlurShadowMap(rendererFBOs.shadowMapFBO[light.shadowLod], builtinImages.shadowMapFBOImage[light.shadowLod],
            BlurPartner(builtinImages.shadowMapFBOImage, light.shadowLod));
        return;
    }
    // Post-processed EVSM sun maps are depth images, which no colour pass can blur.
    if (SunMapsHoldDepth())
        return;
    BlurShadowMap(rendererFBOs.sunShadowMapFBO[side], builtinImages.sunShadowMapFBOImage[side],
        BlurPartner(builtinImages.sunShadowMapFBOImage, side));
}

// Whether the interaction takes part in the shadow pass at all, whatever its type.
bool ShadowCandidate(const interaction_t& interaction)
{
    const shader_t* shader = interaction.shader;
    if (!shader || !interaction.surface || (interaction.entity->e.renderFlags & kRenderFlagsNoShadow))
        return false;
    return !shader->hasSkyParms && shader->shaderSort <= kLastShadowSort && !shader->noShadows;
}

void SetDepthRange(bool hacked)
{
    StateCalls().depthRange(0.0, hacked ? kDepthHackFar : 1.0);
}

bool IsDepthHacked(const trRefEntity_t& entity)
{
    return &entity != &R_WorldEntity() && (entity.e.renderFlags & kRenderFlagDepthHack);
}

// Where the interaction sits in the view's array, as the log lines name it.
int IndexOf(const interaction_t* interaction)
{
    return static_cast<int>(interaction - backEnd.viewParms.interactions);
}

// Draws the casters of one side whose type has the bit; returns whether any needs the
// clip pass. Batches last across the surfaces of an entity while neither shader is
// alpha-tested, since only an alpha test makes a shader's fill differ from another's.
bool DrawCasters(sceneLight_t& light, interaction_t* first, int side, int typeBit)
{
    bool clipPassNeeded = false;
    const trRefEntity_t* oldEntity = nullptr;
    const shader_t* oldShader = nullptr;
    bool begun = false;
    const interaction_t* last = first;
    for (interaction_t* interaction = first; interaction; interaction = interaction->next) {
        last = interaction;
        if (!ShadowCandidate(*interaction))
            continue;
        if (interaction->type & kInteractionClipShadow)
            clipPassNeeded = true;
        if (!(interaction->type & typeBit))
            continue;
        if (light.rlType == kLightOmni && !(interaction->cubeSides & (1 << side)))
            continue;
        const shader_t* shader = interaction->shader;
        const bool newEntity = interaction->entity != oldEntity;
        const bool alphaTested = shader->hasAlphaTestStage;
        const bool wasAlphaTested = oldShader && oldShader->hasAlphaTestStage;
        if (newEntity || (alphaTested && shader != oldShader) || (!alphaTested && wasAlphaTested)) {
            if (begun)
                Tess_End();
            GLimp_LogCommentf("----- Beginning Shadow Interaction: %i -----\n", IndexOf(interaction));
            Tess_Begin(Tess_StageIteratorShadowFill, interaction->shader, light.lightShader, true, -1, 0, false);
            begun = true;
            if (newEntity) {
                backEnd.currentEntity = interaction->entity;
                RB_SetupEntityOrientationForLight(*interaction->entity, light);
                GL_SetModelViewMatrix(backEnd.orientation.modelViewMatrix);
                RB_SetupLightForEntity(light, *interaction->entity);
            }
            oldEntity = interaction->entity;
        } else {
            GLimp_LogCommentf("----- Batching Shadow Interaction: %i -----\n", IndexOf(interaction));
        }
        oldShader = shader;
        Tess_Surface(reinterpret_cast<SurfaceType*>(interaction->surface));
    }
    GLimp_LogCommentf("----- Last Interaction: %i -----\n", IndexOf(last));
    Tess_End();
    return clipPassNeeded;
}

void NegateRow(matrix_t matrix, int row)
{
    for (int column = 0; column < 4; ++column)
        matrix[4 * column + row] = -matrix[4 * column + row];
}

// A projective light's map is drawn through the front end's projection of its volume, turned
// twice. Its depth row is the falloff, whose clip depth falls with the distance from the apex:
// negated, the depth test keeps the caster nearest the light. And its right and up rows face
// as the light's vectors say, which for the usual ones (up cross right along the target) is a
// mirror image: the casters' faces toward the light would then be culled as back faces, so
// a mirrored one gets its right row negated.
void ProjectiveMapProjection(const sceneLight_t& light, matrix_t projection)
{
    MatrixCopy(light.attenuationTransform, projection);
    NegateRow(projection, 2);
    const vec3_t right = {projection[0], projection[4], projection[8]};
    const vec3_t up = {projection[1], projection[5], projection[9]};
    const vec3_t depth = {projection[3], projection[7], projection[11]};
    vec3_t cross;
    CrossProduct(right, up, cross);
    if (DotProduct(cross, depth) > 0.0f)
        NegateRow(projection, 0);
}

// The map's light-space matrix and its shadow matrix (into texture space), for the lighting:
// the split's for the sun, the only map's for a projective light.
void KeepSplitMatrices(sceneLight_t& light, int side)
{
    matrix_t projection;
    if (light.rlType == kLightProjective)
        ProjectiveMapProjection(light, projection);
    else
        MatrixCopy(light.attenuationTransform, projection);
    matrix_t lightSpace;
    MatrixMultiply(projection, light.lightViewMatrix, lightSpace);
    MatrixCopy(lightSpace, light.shadowLightSpace[side]);
    matrix_t bias;
    MatrixIdentity(bias);
    MatrixTranslate(bias, 0.5f, 0.5f, 0.5f);
    MatrixScale(bias, 0.5f, 0.5f, 0.5f);
    MatrixMultiply(bias, lightSpace, light.shadowMatrices[side]);
}

void DrawLitInteractions(sceneLight_t& light, interaction_t* first)
{
    const trRefEntity_t* oldEntity = nullptr;
    const shader_t* oldShader = nullptr;
    bool depthHacked = false;
    bool begun = false;
    const interaction_t* last = first;
    for (interaction_t* interaction = first; interaction; interaction = interaction->next) {
        last = interaction;
        if (!interaction->shader || !interaction->surface || !interaction->shader->interactLight
            || !(interaction->type & kInteractionLight))
            continue;
        if (interaction->entity == oldEntity && interaction->shader == oldShader) {
            GLimp_LogCommentf("----- Batching Light Interaction: %i -----\n", IndexOf(interaction));
        } else {
            if (begun)
                Tess_End();
            GLimp_LogCommentf("----- Beginning Light Interaction: %i -----\n", IndexOf(interaction));
            Tess_Begin(
                Tess_StageIteratorLighting, interaction->shader, light.lightShader, light.inverted, -1, 0, false);
            begun = true;
            if (interaction->entity != oldEntity) {
                backEnd.currentEntity = interaction->entity;
                if (interaction->entity == &R_WorldEntity())
                    backEnd.orientation = backEnd.viewParms.world;
                else
                    RB_SetupEntityOrientation(*interaction->entity);
                GL_SetModelViewMatrix(backEnd.orientation.modelViewMatrix);
                const bool hack = IsDepthHacked(*interaction->entity);
                if (hack != depthHacked)
                    SetDepthRange(hack);
                depthHacked = hack;
                RB_SetupLightForEntity(light, *interaction->entity);
            }
            oldEntity = interaction->entity;
            oldShader = interaction->shader;
        }
        Tess_Surface(reinterpret_cast<SurfaceType*>(interaction->surface));
    }
    GLimp_LogCommentf("----- Last Interaction: %i -----\n", IndexOf(last));
    Tess_End();
    if (depthHacked)
        SetDepthRange(false);
}

// The sun's view of the split, cropped to where casters and receivers lie inside it.
void SetupSplitProjection(sceneLight_t& light, int side, const vec3_t direction)
{
    const viewParms_t& view = backEnd.viewParms;
    vec3_t d = {direction[0], direction[1], direction[2]};
    VectorNormalize(d);
    vec3_t forward = {view.orientation.axis[0][0], view.orientation.axis[0][1], view.orientation.axis[0][2]};
    VectorNormalize(forward);
    vec3_t sideAxis, up;
    CrossProduct(d, forward, sideAxis);
    VectorNormalize(sideAxis);
    CrossProduct(sideAxis, d, up);
    VectorNormalize(up);
    MatrixLookAtRH(light.lightViewMatrix, view.orientation.origin, d, up);

    // The front end keeps split s in frustum s: the view's own planes cut at the split's depths.
    const cplane_t* frustum = view.frustums[side];
    vec3_t corners[8];
    R_CalcFrustumNearCorners(frustum, corners);
    R_CalcFrustumFarCorners(frustum, corners + 4);
    vec3_t toNear, toFar;
    for (int i = 0; i < 3; ++i) {
        toNear[i] = corners[0][i] - view.orientation.origin[i];
        toFar[i] = corners[4][i] - view.orientation.origin[i];
    }
    GLimp_LogCommentf("split frustum %i: near = %5.3f, far = %5.3f\n", side, DotProduct(toNear, forward),
        DotProduct(toFar, forward));
    for (int half = 0; half < 2; ++half) {
        GLimp_LogComment(half ? "pyramid farCorners\n" : "pyramid nearCorners\n");
        for (int i = 0; i < 4; ++i) {
            const float* c = corners[half * 4 + i];
            GLimp_LogCommentf("(%5.3f, %5.3f, %5.3f)\n", c[0], c[1], c[2]);
        }
    }

    vec3_t lightBounds[2];
    ClearBounds(lightBounds);
    for (const vec3_t& corner : corners) {
        vec3_t point;
        Transform(light.lightViewMatrix, corner, point, false);
        AddToBounds(lightBounds, point);
    }
    matrix_t projection;
    MatrixOrthogonalProjection(projection, lightBounds[0][0], lightBounds[1][0], lightBounds[0][1],
        lightBounds[1][1], -lightBounds[1][2], -lightBounds[0][2]);
    matrix_t clip;
    MatrixMultiply(projection, light.lightViewMatrix, clip);

    const int firstIndex = IndexOf(light.interactionHead);
    vec3_t casterBounds[2], receiverBounds[2], splitBounds[2];
    const int casters = RB_CalcInteractionBounds(clip, light.interactionHead, firstIndex, casterBounds, true);
    RB_CalcInteractionBounds(clip, light.interactionHead, firstIndex, receiverBounds, false);
    ClearBounds(splitBounds);
    for (const vec3_t& corner : corners) {
        vec3_t point;
        Transform(clip, corner, point, true);
        AddToBounds(splitBounds, point);
    }
    GLimp_LogCommentf("shadow casters = %i\n", casters);
    const struct {
        const char* format;
        const vec3_t* bounds;
    } logged[] = {
        {"split frustum light space clip bounds (%5.3f, %5.3f, %5.3f) (%5.3f, %5.3f, %5.3f)\n", splitBounds},
        {"shadow caster light space clip bounds (%5.3f, %5.3f, %5.3f) (%5.3f, %5.3f, %5.3f)\n", casterBounds},
        {"light receiver light space clip bounds (%5.3f, %5.3f, %5.3f) (%5.3f, %5.3f, %5.3f)\n", receiverBounds},
    };
    for (const auto& line : logged)
        GLimp_LogCommentf(line.format, line.bounds[0][0], line.bounds[0][1], line.bounds[0][2], line.bounds[1][0],
            line.bounds[1][1], line.bounds[1][2]);

    vec3_t crop[2];
    for (int i = 0; i < 3; ++i) {
        crop[0][i] = splitBounds[0][i];
        crop[1][i] = splitBounds[1][i];
    }
    // Without receivers there is no shadow to place: the split is kept whole, as without
    // casters, rather than cropped to nothing.
    if (casters && !IsEmpty(receiverBounds)) {
        for (int i = 0; i < 2; ++i) {
            crop[0][i] = std::max({casterBounds[0][i], receiverBounds[0][i], splitBounds[0][i]});
            crop[1][i] = std::min({casterBounds[1][i], receiverBounds[1][i], splitBounds[1][i]});
        }
        crop[0][2] = std::min(casterBounds[0][2], splitBounds[0][2]);
        crop[1][2] = std::min(receiverBounds[1][2], splitBounds[1][2]);
    }
    matrix_t cropMatrix;
    MatrixIdentity(cropMatrix);
    for (int i = 0; i < 2; ++i) {
        const float scale = 2.0f / (crop[1][i] - crop[0][i]);
        cropMatrix[i * 5] = scale;
        cropMatrix[12 + i] = -0.5f * (crop[1][i] + crop[0][i]) * scale;
    }
    const float scaleZ = 1.0f / (crop[1][2] - crop[0][2]);
    cropMatrix[10] = scaleZ;
    cropMatrix[14] = -crop[0][2] * scaleZ;
    MatrixMultiply(cropMatrix, projection, light.attenuationTransform);
}

// Without splits the sun's map covers the light's whole volume.
void SetupSunProjection(sceneLight_t& light, const vec3_t direction)
{
    vec3_t angles;
    VectorToAnglesAlt(direction, angles);
    matrix_t rotation;
    MatrixFromAngles(rotation, angles[0], angles[1], angles[2]);
    vec3_t axis[3];
    AxesOf(rotation, axis);
    matrix_t view;
    MatrixFromAxisRows(view, axis, backEnd.viewParms.orientation.origin);
    MatrixMultiply(kAxisConversion, view, light.lightViewMatrix);
    vec3_t bounds[2];
    ClearBounds(bounds);
    for (int i = 0; i < 8; ++i) {
        vec3_t corner, point;
        Corner(light.worldBounds, i, corner);
        Transform(light.lightViewMatrix, corner, point, false);
        AddToBounds(bounds, point);
    }
    MatrixOrthogonalProjection(
        light.attenuationTransform, bounds[0][0], bounds[1][0], bounds[0][1], bounds[1][1], -bounds[1][2], -bounds[0][2]);
}

void BindTarget(FBO_t* fbo, GLenum target, image_t* image)
{
    R_BindFBO(fbo);
    R_AttachFBOTexture2D(target, image->glTexture);
    CheckBound(fbo);
    GL_SetViewport(0, 0, fbo->width, fbo->height);
    GL_SetScissor(0, 0, fbo->width, fbo->height);
    StateCalls().clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// A light without clip casters draws no clip pass, yet the lighting reads its clip map, which
// still holds what the last light with clip casters left there: that side of it is cleared to
// the white that reads as lit. Only its colour: a post-processed sun map may be the depth
// attachment of the split's framebuffer.
void ClearClipMap(const sceneLight_t& light, int side)
{
    const int lod = light.shadowLod;
    FBO_t* fbo = light.rlType == kLightDirectional ? rendererFBOs.sunShadowMapFBO[side] : rendererFBOs.shadowMapFBO[lod];
    R_BindFBO(fbo);
    switch (light.rlType) {
    case kLightOmni:
        R_AttachFBOTexture2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(side),
            builtinImages.shadowClipCubeFBOImage[lod]->glTexture);
        break;
    case kLightProjective:
        R_AttachFBOTexture2D(GL_TEXTURE_2D, builtinImages.shadowClipMapFBOImage[lod]->glTexture);
        break;
    default:
        R_AttachFBOTexture2D(GL_TEXTURE_2D, builtinImages.sunShadowClipMapFBOImage[side]->glTexture);
        break;
    }
    GL_SetViewport(0, 0, fbo->width, fbo->height);
    GL_SetScissor(0, 0, fbo->width, fbo->height);
    StateCalls().clear(GL_COLOR_BUFFER_BIT);
}

// The split's frustum as its own map sees it: near face red, far face green, sides blue,
// half transparent over the map.
void ShowSplitFrustum(const sceneLight_t& light, int split)
{
    vec3_t corners[8];
    R_CalcFrustumNearCorners(backEnd.viewParms.frustums[split], corners);
    R_CalcFrustumFarCorners(backEnd.viewParms.frustums[split], corners + 4);
    static constexpr uint8_t kNear[4] = {255, 0, 0, 128};
    static constexpr uint8_t kFar[4] = {0, 255, 0, 128};
    static constexpr uint8_t kSides[4] = {0, 0, 255, 128};
    GL_SetViewport(205 * split, 70, 200, 200);
    GL_SetScissor(205 * split, 70, 200, 200);
    GL_PushMatrix();
    GL_SetProjectionMatrix(light.shadowLightSpace[split]);
    matrix_t identity;
    MatrixIdentity(identity);
    GL_SetModelViewMatrix(identity);
    RB_DebugPrimitivesBegin(kDebugQuads, 1.0f);
    GL_SetCull(CT_TWO_SIDED);
    for (int i = 0; i < 4; ++i)
        RB_DebugPrimitivesAddVertex(corners[i], kNear, nullptr);
    for (int i = 0; i < 4; ++i)
        RB_DebugPrimitivesAddVertex(corners[4 + i], kFar, nullptr);
    for (int i = 0; i < 4; ++i) {
        const int next = (i + 1) % 4;
        for (int corner : {i, next, 4 + next, 4 + i})
            RB_DebugPrimitivesAddVertex(corners[corner], kSides, nullptr);
    }
    RB_DebugPrimitivesEnd();
    GL_PopMatrix();
}

void ShowSplitMaps(const sceneLight_t& light, const interaction_t& first)
{
    const viewParms_t& view = backEnd.viewParms;
    GL_PushMatrix();
    matrix_t ortho;
    MatrixOrthogonalProjectionAlt(ortho, static_cast<float>(view.viewportX),
        static_cast<float>(view.viewportX + view.viewportWidth), static_cast<float>(view.viewportY),
        static_cast<float>(view.viewportY + view.viewportHeight), -99999.0f, 99999.0f);
    GL_SetProjectionMatrix(ortho);
    GLShader_debugShadowMap& program = *gl_debugShadowMapShader;
    for (int i = 0; i <= Splits(); ++i) {
        GL_SetCull(CT_TWO_SIDED);
        GL_State(GLS_DEPTHTEST_DISABLE);
        program.BindProgram(0);
        const uint64_t handle = GL_BindToTMU(0, builtinImages.sunShadowMapFBOImage[i]);
        if (GLimp_Config2().hasBindlessTexture)
            program.u_CurrentMap::SetValueBindless(handle);
        Tess_InstantQuad(program, 205.0f * static_cast<float>(i), 70.0f, 200.0f, 200.0f);
        ShowSplitFrustum(light, i);
        GL_SetViewport(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
        GL_SetScissor(first.scissorX, first.scissorY, first.scissorWidth, first.scissorHeight);
    }
    GL_PopMatrix();
}

// The maps a light draws: a cube's faces, one projection, or one for each part of the view
// the sun's splits cut.
int ShadowMapSides(int lightType, int splits)
{
    switch (lightType) {
    case kLightOmni:
        return kCubeSides;
    case kLightDirectional:
        return std::clamp(splits, 0, kMaxSplits) + 1;
    default:
        return 1;
    }
}

} // namespace

bool RB_LightCastsShadows(const sceneLight_t& light)
{
    return !light.shadowless && light.shadowLod >= 0 && light.shadowLod < kShadowMapSizes;
}

void RB_SetupEntityOrientationForLight(const trRefEntity_t& entity, const sceneLight_t& light)
{
    orientationRecord_t& orientation = backEnd.orientation;
    if (&entity == &R_WorldEntity() || entity.e.reType != 0) {
        orientation = {};
        orientation.axis[0][0] = orientation.axis[1][1] = orientation.axis[2][2] = 1.0f;
        for (int i = 0; i < 3; ++i)
            orientation.viewOrigin[i] = light.origin[i];
        MatrixIdentity(orientation.transformMatrix);
        MatrixIdentity(orientation.viewMatrix);
        MatrixCopy(light.lightViewMatrix, orientation.modelViewMatrix);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        orientation.origin[i] = entity.e.origin[i];
        for (int j = 0; j < 3; ++j)
            orientation.axis[i][j] = entity.e.axis[i][j];
    }
    MatrixFromVectors(orientation.transformMatrix, orientation.axis[0], orientation.axis[1], orientation.axis[2],
        orientation.origin);
    MatrixFromAxisRows(orientation.viewMatrix, orientation.axis, orientation.origin);
    MatrixMultiply(light.lightViewMatrix, orientation.transformMatrix, orientation.modelViewMatrix);
    vec3_t delta;
    for (int i = 0; i < 3; ++i)
        delta[i] = light.origin[i] - orientation.origin[i];
    // A scaled model's axes are not unit: the light's local position divides it out again.
    const float scale = std::sqrt(DotProduct(orientation.axis[0], orientation.axis[0]));
    for (int i = 0; i < 3; ++i)
        orientation.viewOrigin[i] = DotProduct(delta, orientation.axis[i]) / (entity.e.axisNotNormalized ? scale : 1.0f);
}

int RB_CalcInteractionBounds(
    const matrix_t matrix, const interaction_t* first, int index, vec3_t bounds[2], bool casters)
{
    ClearBounds(bounds);
    cplane_t planes[kFrustumPlanes];
    R_SetupFrustumFromMatrix(planes, matrix);
    const int typeBit = casters ? kInteractionShadow : kInteractionLight;
    int count = 0;
    for (const interaction_t* interaction = first; interaction && index < backEnd.viewParms.interactionCount;
         interaction = interaction->next, ++index) {
        if (!(interaction->type & typeBit) || !interaction->surface)
            continue;
        const BoundedSurface* surface = SurfaceBounds(interaction->surface);
        if (!surface || Culled(planes, surface->bounds, casters))
            continue;
        if (casters)
            ++count;
        for (int i = 0; i < 8; ++i) {
            vec3_t corner, point;
            Corner(surface->bounds, i, corner);
            Transform(matrix, corner, point, true);
            AddToBounds(bounds, point);
        }
    }
    return count;
}

void RB_RenderShadowMap(sceneLight_t& light, int side, bool clipPass)
{
    GL_BindNullProgram();
    GL_State(GLS_DEPTHMASK_TRUE);
    GL_Bind(builtinImages.whiteImage);
    const int lod = light.shadowLod;
    switch (light.rlType) {
    case kLightOmni: {
        GLimp_LogCommentf("----- Rendering shadowCube side: %i -----\n", side);
        image_t* cube = clipPass ? builtinImages.shadowClipCubeFBOImage[lod] : builtinImages.shadowCubeFBOImage[lod];
        BindTarget(rendererFBOs.shadowMapFBO[lod], GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(side), cube);
        const CubeFace& face = kCubeFaces[side];
        matrix_t rotation;
        MatrixFromAngles(rotation, face.pitch, face.yaw, face.roll);
        vec3_t axis[3];
        AxesOf(rotation, axis);
        matrix_t faceView;
        MatrixFromAxisRows(faceView, axis, light.origin);
        MatrixMultiply(kAxisConversion, faceView, light.lightViewMatrix);
        matrix_t projection;
        MatrixPerspectiveProjection(projection, face.fov, face.fov, 1.0f, light.radius);
        GL_SetProjectionMatrix(projection);
        break;
    }
    case kLightProjective: {
        GLimp_LogComment("--- Rendering projective shadowMap ---\n");
        BindTarget(rendererFBOs.shadowMapFBO[lod], GL_TEXTURE_2D,
            clipPass ? builtinImages.shadowClipMapFBOImage[lod] : builtinImages.shadowMapFBOImage[lod]);
        // Its view matrix is the front end's, kept as it is.
        matrix_t projection;
        ProjectiveMapProjection(light, projection);
        GL_SetProjectionMatrix(projection);
        break;
    }
    default: {
        GLimp_LogComment("--- Rendering directional shadowMap ---\n");
        FBO_t* fbo = rendererFBOs.sunShadowMapFBO[side];
        image_t* image = clipPass ? builtinImages.sunShadowClipMapFBOImage[side] : builtinImages.sunShadowMapFBOImage[side];
        // The post-processed moments start from plain depth, which the map takes directly.
        if (!clipPass && SunMapsHoldDepth()) {
            R_BindFBO(fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, image->glTexture, 0);
            CheckBound(fbo);
            GL_SetViewport(0, 0, fbo->width, fbo->height);
            GL_SetScissor(0, 0, fbo->width, fbo->height);
            StateCalls().clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        } else {
            BindTarget(fbo, GL_TEXTURE_2D, image);
        }
        const float* sun = R_WorldState().sunDirection;
        const vec3_t direction = {-sun[0], -sun[1], -sun[2]};
        if (Splits() != 0)
            SetupSplitProjection(light, side, direction);
        else
            SetupSunProjection(light, direction);
        GL_SetProjectionMatrix(light.attenuationTransform);
        break;
    }
    }
    GLimp_LogCommentf("----- First Shadow Interaction: %i -----\n", IndexOf(light.interactionHead));
}

void RB_BeginLightPass(sceneLight_t& light)
{
    GLimp_LogComment("--- Rendering lighting ---\n");
    const viewParms_t& view = backEnd.viewParms;
    const interaction_t& first = *light.interactionHead;
    GLimp_LogCommentf("----- First Light Interaction: %i -----\n", IndexOf(&first));
    R_BindFBO(rendererFBOs.mainFBO[backEnd.currentMainFBO]);
    GL_SetViewport(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
    GL_SetScissor(first.scissorX, first.scissorY, first.scissorWidth, first.scissorHeight);
    GL_SetProjectionMatrix(view.projectionMatrix);
    GL_SetModelViewMatrix(backEnd.orientation.modelViewMatrix);
    if (light.rlType == kLightOmni) {
        matrix_t rotation;
        MatrixFromQuat(rotation, light.rotation);
        vec3_t axis[3];
        AxesOf(rotation, axis);
        MatrixFromAxisRows(light.lightViewMatrix, axis, light.origin);
        MatrixIdentity(light.attenuationTransform);
        for (int i = 0; i < 3; ++i)
            light.attenuationTransform[i * 5] = 1.0f / light.radius;
    } else if (light.rlType == kLightDirectional && Setting("r_showShadowMaps") != 0.0f) {
        ShowSplitMaps(light, first);
    }
}

void RB_RenderInteractionsShadowMapped()
{
    GLimp_LogComment("--- RB_RenderInteractionsShadowMapped ---\n");
    // An untouched texel reads as the farthest depth: lit.
    GL_SetClearColor(1.0f, 1.0f, 1.0f);
    for (interaction_t* first = RB_NextLightInteraction(nullptr); first; first = RB_NextLightInteraction(first)) {
        sceneLight_t& light = *first->light;
        const int sides = ShadowMapSides(light.rlType, Splits());
        for (int side = 0; side < sides; ++side) {
            if (!RB_LightCastsShadows(light)) {
                GLimp_LogCommentf("----- Skipping shadowCube side: %i -----\n", side);
                continue;
            }
            RB_RenderShadowMap(light, side, false);
            if (DrawCasters(light, first, side, kInteractionShadow)) {
                RB_RenderShadowMap(light, side, true);
                DrawCasters(light, first, side, kInteractionClipShadow);
            } else {
                ClearClipMap(light, side);
            }
            if (light.rlType != kLightOmni)
                KeepSplitMatrices(light, side);
            SoftenShadows(light, side);
        }
        RB_BeginLightPass(light);
        DrawLitInteractions(light, first);
    }
    Tess_End();
    RB_ClearCurrentLight();
    backEnd.currentEntity = &R_WorldEntity();
    GL_SetModelViewMatrix(backEnd.viewParms.world.modelViewMatrix);
    const viewParms_t& view = backEnd.viewParms;
    GL_SetScissor(view.scissorX, view.scissorY, view.scissorWidth, view.scissorHeight);
    GL_SetClearColor(0.0f, 0.0f, 0.0f);
    GL_CHECK_ERRORS();
}
