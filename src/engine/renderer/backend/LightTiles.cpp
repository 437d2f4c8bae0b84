/*
 * Packs the scene's lights into a GPU buffer and works out which lights touch each screen tile.
 * SetupLightsCommand writes the records and sets the shared count, which RB_RenderLightTiles
 * passes to the tile shader, so the command has to run before the tile pass. That pass shrinks the
 * depth buffer in two steps, to a quarter and then a sixteenth of the screen size, and draws a
 * point per tile into each layer of the light-tile image. It then puts back the main target and
 * the view's viewport and scissor.
 */
#include "engine/renderer/backend/LightTiles.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/math/Matrix.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/detail/CommandReport.h"
#include "engine/renderer/backend/detail/StageUniforms.h"
#include "engine/renderer/frame/RenderCommands.h"
#include "engine/renderer/gl/FBO.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/gl/VertexAttributes.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/Image.h"
#include "engine/renderer/program/BatchVertexPointers.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/records/ViewParms.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

using Renderer::detail::BindSampler;
using Renderer::detail::NextCommand;
using Renderer::detail::RenderCommandKind;
using Renderer::detail::ReportedToNullBackEnd;

namespace {

// One light as the GLSL u_Lights block lays it out (std140): 48 bytes.
struct LightRecord {
    float origin[3];
    // A scalar after a vec3 fills that vec3's fourth slot in std140, so each such pair takes 16
    // bytes. Reordering the fields would break the match with the shader even if the size stayed
    // 48.
    float radius;
    float color[3];
    float type;
    float direction[3];
    float coneCosine;
};
static_assert(sizeof(LightRecord) == 48);

// The lights spread over the four layers of the light-tile image.
constexpr int kLightTileLayers = 4;
// A tile lists a light by its number within its layer plus one, in a byte: 255 a layer.
constexpr int kBufferCapacity
    = std::min(kDlightUBOSize / static_cast<int>(sizeof(LightRecord)), 255 * kLightTileLayers);
constexpr int kNoWorldModel = 0x1;

// Number of packed records from the last light setup. It stays 0 when there are no lights, no
// buffer, or the mapping failed.
int bufferedLights = 0;

float Length(const vec3_t v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

LightRecord RecordOf(const sceneLight_t& light)
{
    // Zeroed first, because only types 1 and 2 set a direction and only type 1 sets a cone cosine.
    LightRecord record {};
    std::memcpy(record.origin, light.origin, sizeof(record.origin));
    record.radius = light.radius;
    // Intensity is folded into the color: a component of 0.5 with a scale of 2 is stored as 4.
    for (int i = 0; i < 3; ++i)
        record.color[i] = light.color[i] * light.scale * 4.0f;
    record.type = static_cast<float>(light.rlType);
    if (light.rlType == 1) {
        // The target lies in light space: the cone turns with the light, as the forward pass's
        // frustum does.
        matrix_t rotation;
        MatrixFromQuat(rotation, light.rotation);
        MatrixTransformNormal(rotation, light.frustumTarget, record.direction);
        // The cone's half angle comes from the up length over the target length: equal lengths
        // give 45 degrees and a cosine of about 0.707.
        record.coneCosine = std::cos(std::atan2(Length(light.frustumUp), Length(light.frustumTarget)));
    } else if (light.rlType == 2) {
        std::memcpy(record.direction, light.direction, sizeof(record.direction));
    }
    return record;
}

// A pass over the whole target: the view's viewport drawn into a target of its own size.
template <typename Program>
void DrawIntoTarget(Program& program, FBO_t* target, int width, int height)
{
    // Leaves this target, viewport and scissor in force, so the caller has to restore them. The
    // quad is in the view's coordinates and fills the target only under the projection the caller
    // set.
    R_BindFBO(target);
    GL_SetViewport(0, 0, width, height);
    GL_SetScissor(0, 0, width, height);
    const viewParms_t& view = backEnd.viewParms;
    Tess_InstantQuad(program, static_cast<float>(view.viewportX), static_cast<float>(view.viewportY),
        static_cast<float>(view.viewportWidth), static_cast<float>(view.viewportHeight));
}

float HalfFovTangent(float fovDegrees)
{
    // Dividing by 360 halves the angle and converts it to radians at once: 90 degrees becomes
    // pi/4, whose tangent is 1.
    return std::tan(fovDegrees * static_cast<float>(M_PI) / 360.0f);
}

} // namespace

int RB_BufferedLightCount()
{
    return bufferedLights;
}

void RB_BindLightBuffer(const GLShader& program, const u_Lights& block)
{
    // The program must already be bound, since block indexes are looked up in its current variant.
    // GL_INVALID_INDEX marks a variant without an active light block.
    const shaderProgram_t* record = program.currentProgram;
    if (!GLimp_Config2().hasUniformBufferObject || !record || block.index >= record->uniformBlockIndexes.size()
        || record->uniformBlockIndexes[block.index] == GL_INVALID_INDEX)
        return;
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, rendererBuffers.dlightUBO);
}

// Inverted lights only darken what the interactions draw: the tiles never list them, and the
// records of the lights that remain stay packed, so that no record is left unwritten.
const RenderCommand* SetupLightsCommand::ExecuteSelf() const
{
    if (ReportedToNullBackEnd(this, RenderCommandKind::SetupLights))
        return NextCommand(this);
    GLimp_LogComment("--- SetupLightsCommand::ExecuteSelf ---\n");
    // Cleared before the early returns, so that a frame without lights doesn't reuse the previous
    // count.
    bufferedLights = 0;
    const int count = std::min(refdef.numLights, kBufferCapacity);
    if (count <= 0 || !rendererBuffers.dlightUBO)
        return NextCommand(this);

    // Without uniform buffer support the same buffer is filled through the pixel unpack target.
    const GLenum target = GLimp_Config2().hasUniformBufferObject ? GL_UNIFORM_BUFFER : GL_PIXEL_UNPACK_BUFFER;
    glBindBuffer(target, rendererBuffers.dlightUBO);
    // Invalidating lets the driver supply fresh storage instead of waiting for draws that still
    // read the old records.
    auto* records = static_cast<LightRecord*>(glMapBufferRange(target, 0,
        count * static_cast<GLsizeiptr>(sizeof(LightRecord)), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    if (records) {
        // Scans the whole light list, as an inverted light uses up no slot. With room for three
        // and lights A, inverted B, C and D, records 0 to 2 hold A, C and D.
        for (int i = 0; i < refdef.numLights && bufferedLights < count; ++i) {
            if (!refdef.lights[i].inverted)
                records[bufferedLights++] = RecordOf(refdef.lights[i]);
        }
        glUnmapBuffer(target);
    }
    // An unpack buffer left bound would make later texture uploads read from it instead of client
    // memory.
    glBindBuffer(target, 0);
    return NextCommand(this);
}

void RB_RenderLightTiles()
{
    if (backEnd.lightTilesDone || !GLimp_Config2().realtimeLighting || r_realtimeLightingRenderer.Get() != 1)
        return;
    const viewParms_t& view = backEnd.viewParms;
    // These returns leave lightTilesDone unset, so a later call can still build the tiles.
    if ((backEnd.refdef.viewFlags & kNoWorldModel) || !gl_depthtile1Shader || !gl_depthtile2Shader
        || !gl_lighttileShader || !rendererFBOs.lighttileFBO || !rendererBuffers.lighttileVBO)
        return;
    GLimp_LogComment("--- RB_RenderPostDepthLightTile ---\n");
    GL_State(GLS_DEPTHTEST_DISABLE);
    GL_SetCull(CT_TWO_SIDED);
    const int width = GLimp_Config().vidWidth;
    const int height = GLimp_Config().vidHeight;
    const float tanX = HalfFovTangent(view.fovX);
    const float tanY = HalfFovTangent(view.fovY);

    GL_PushMatrix();
    matrix_t projection;
    // The bounds match the quad DrawIntoTarget draws, so it covers the target wherever the view
    // sits on screen.
    MatrixOrthogonalProjectionAlt(projection, static_cast<float>(view.viewportX),
        static_cast<float>(view.viewportX + view.viewportWidth), static_cast<float>(view.viewportY),
        static_cast<float>(view.viewportY + view.viewportHeight), -99999.0f, 99999.0f);
    GL_SetProjectionMatrix(projection);
    GLShader_depthtile1& depth1 = *gl_depthtile1Shader;
    depth1.BindProgram(0);
    // The first two values are the view-space size of a pixel at unit depth: 90 degrees across
    // 1920 pixels gives 2 / 1920, about 0.00104.
    const vec3_t depthScale
        = {2.0f * tanX / static_cast<float>(width), 2.0f * tanY / static_cast<float>(height), view.zFar};
    depth1.u_zFar::SetValue(depthScale);
    BindSampler(depth1, 0, builtinImages.currentDepthImage);
    // Rounds up so that a partial block at the edge keeps its own texel: a width of 1366 gives 342
    // here and 86 in the next pass.
    DrawIntoTarget(depth1, rendererFBOs.depthtile1FBO, (width + 3) / 4, (height + 3) / 4);

    GLShader_depthtile2& depth2 = *gl_depthtile2Shader;
    depth2.BindProgram(0);
    BindSampler(depth2, 0, builtinImages.depthtile1RenderImage);
    DrawIntoTarget(depth2, rendererFBOs.depthtile2FBO, (width + 15) / 16, (height + 15) / 16);
    GL_PopMatrix();

    // Each point of the buffer is one tile, drawn into each layer of the light-tile image.
    GLShader_lighttile& tiles = *gl_lighttileShader;
    tiles.BindProgram(0);
    tiles.u_ModelMatrix::SetValue(false, view.world.modelViewMatrix);
    tiles.u_numLights::SetValue(RB_BufferedLightCount());
    // Here the same uniform name carries the half extents of the far plane and its distance: a
    // tangent of 1 and a zFar of 1000 give 1000 for each.
    const vec3_t farCorner = {tanX * view.zFar, tanY * view.zFar, view.zFar};
    tiles.u_zFar::SetValue(farCorner);
    RB_BindLightBuffer(tiles, tiles);
    // On the unit the program samples it from.
    BindSampler(tiles, 0, builtinImages.depthtile2RenderImage);
    R_BindFBO(rendererFBOs.lighttileFBO);
    VBO_t* points = rendererBuffers.lighttileVBO;
    R_BindVBO(points);
    const image_t* lightTiles = builtinImages.lighttileRenderImage;
    for (int layer = 0; layer < kLightTileLayers; ++layer) {
        // Attaches to the framebuffer bound above, so the light-tile target must stay bound
        // throughout the loop.
        R_AttachFBOTexture3D(lightTiles->glTexture, layer);
        tiles.u_lightLayer::SetValue(layer);
        GL_SetViewport(0, 0, lightTiles->uploadWidth, lightTiles->uploadHeight);
        GL_SetScissor(0, 0, lightTiles->uploadWidth, lightTiles->uploadHeight);
        tess.numVertexes = static_cast<int>(points->vertexesNum);
        tess.numIndexes = 0;
        GL_VertexAttribPointers((1u << ATTR_INDEX_POSITION) | (1u << ATTR_INDEX_TEXCOORD));
        // Lets the vertex shader set the point size.
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
        GL_DepthClamp(false);
        // Core profiles removed this enable, and using it there would raise a GL error.
        if (!GLimp_Config2().coreProfile)
            glEnable(GL_POINT_SPRITE);
        glDrawArrays(GL_POINTS, 0, tess.numVertexes);
        backEnd.pc.draws++;
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
        if (!GLimp_Config2().coreProfile)
            glDisable(GL_POINT_SPRITE);
    }

    Tess_Reset();
    R_BindFBO(rendererFBOs.mainFBO[backEnd.currentMainFBO]);
    GL_SetViewport(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
    GL_SetScissor(view.scissorX, view.scissorY, view.scissorWidth, view.scissorHeight);
    GL_CHECK_ERRORS();
    // Set once all layers are drawn, so further calls return at once while the flag holds.
    backEnd.lightTilesDone = true;
}
