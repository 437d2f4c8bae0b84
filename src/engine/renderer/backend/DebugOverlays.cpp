#include "engine/renderer/backend/DebugOverlays.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Vector.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/detail/PlainGenericProgram.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/LightSampling.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr int kNoWorldModel = 0x1;
// Grid points farther than 1024 units from the viewer are left out.
constexpr float kLightGridReachSquared = 1024.0f * 1024.0f;

// The generic program with the white image, no alpha test and the vertexes' colours.
GLShader_generic& BindDebugProgram()
{
    GLShader_generic& program = Renderer::detail::BindPlainGenericProgram();
    program.u_AlphaThreshold::SetValue(1.5f);
    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    const uint64_t colorMap = GL_BindToTMU(0, builtinImages.whiteImage);
    if (GLimp_Config2().hasBindlessTexture)
        program.u_ColorMap::SetValueBindless(colorMap);
    matrix_t identity;
    MatrixIdentity(identity);
    program.u_TextureMatrix::SetValue(false, identity);
    program.SetUniform_ColorModulate(CGEN_VERTEX, AGEN_VERTEX);
    const vec4_t noColor = {0.0f, 0.0f, 0.0f, 1.0f};
    program.u_Color::SetValue(noColor);
    return program;
}

// The three corners of an arrow's base about the axis from the point: a perpendicular of the
// given length moved along the axis, turned by 0, 120 and 240 degrees.
void ArrowBase(const vec3_t point, const vec3_t axis, float across, float along, vec3_t corners[3])
{
    vec3_t perpendicular;
    PerpendicularVector(perpendicular, axis);
    vec3_t offset;
    for (int i = 0; i < 3; ++i)
        offset[i] = perpendicular[i] * across + axis[i] * along;
    for (int k = 0; k < 3; ++k) {
        vec3_t turned;
        RotatePointAroundVector(turned, axis, offset, 120.0f * static_cast<float>(k));
        for (int i = 0; i < 3; ++i)
            corners[k][i] = point[i] + turned[i];
    }
}

// One arrow per grid point near the viewer: a tetrahedron to the point in the ambient colour
// and one to its tip, 8 units towards the light, in the directed colour.
void DrawLightGrid(const bspWorld_t& world)
{
    GLimp_LogComment("--- r_showLightGrid > 0: Rendering light grid\n");
    const viewParms_t& view = backEnd.viewParms;
    GLShader_generic& program = BindDebugProgram();
    GL_State(GLS_DEPTHMASK_TRUE);
    GL_SetCull(CT_TWO_SIDED);
    backEnd.orientation = view.world;
    GL_SetModelViewMatrix(view.world.modelViewMatrix);
    program.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);
    program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);

    Tess_Begin(Tess_StageIteratorDebug, nullptr, nullptr, true, -1, 0, false);
    const int* counts = world.lightGridBounds;
    for (int z = 0; z < counts[2]; ++z) {
        for (int y = 0; y < counts[1]; ++y) {
            for (int x = 0; x < counts[0]; ++x) {
                const int index[3] = {x, y, z};
                vec3_t point;
                float distanceSquared = 0.0f;
                for (int i = 0; i < 3; ++i) {
                    point[i] = world.lightGridOrigin[i] + static_cast<float>(index[i]) * world.lightGridSize[i];
                    const float d = point[i] - view.orientation.origin[i];
                    distanceSquared += d * d;
                }
                if (distanceSquared > kLightGridReachSquared)
                    continue;
                vec3_t ambient = {}, directed = {}, direction = {};
                R_LightForPoint(point, ambient, directed, direction);
                vec3_t towards;
                for (int i = 0; i < 3; ++i)
                    towards[i] = -direction[i];
                vec3_t corners[4];
                ArrowBase(point, towards, 0.8f, 1.6f, corners);
                std::copy_n(point, 3, corners[3]);
                const vec4_t ambientColor = {ambient[0], ambient[1], ambient[2], 1.0f};
                Tess_AddTetrahedron(corners, ambientColor);
                for (int i = 0; i < 3; ++i)
                    corners[3][i] = point[i] + 8.0f * towards[i];
                const vec4_t directedColor = {directed[0], directed[1], directed[2], 1.0f};
                Tess_AddTetrahedron(corners, directedColor);
            }
        }
    }
    Tess_End();
}

uint8_t ColorByte(float value)
{
    return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

} // namespace

void Tess_AddTetrahedron(const vec3_t corners[4], const vec4_t color)
{
    Tess_CheckOverflow(12, 12);
    const int order[4][3] = {{0, 1, 2}, {3, 0, 1}, {3, 1, 2}, {3, 2, 0}};
    for (const auto& triangle : order) {
        for (int corner : triangle) {
            shaderVertex_t& vertex = tess.verts[tess.numVertexes];
            std::copy_n(corners[corner], 3, vertex.xyz);
            for (int k = 0; k < 4; ++k)
                vertex.color[k] = ColorByte(color[k]);
            tess.indexes[tess.numIndexes++] = static_cast<uint32_t>(tess.numVertexes++);
        }
    }
}

// FIXME: the light volumes, interaction bounds, entity bounds, skeletons, scissor rectangles,
// cube probes and BSP nodes are drawn once the lights, interactions and probes they show have
// their records; the light grid is drawn now.
void RB_RenderDebugUtils()
{
    GLimp_LogComment("--- RB_RenderDebugUtils ---\n");
    const bspWorld_t* world = R_WorldState().world;
    if (Cvar_VariableValueOr("r_showLightGrid", 0.0f) != 0.0f && !(backEnd.refdef.viewFlags & kNoWorldModel) && world)
        DrawLightGrid(*world);
    GL_CHECK_ERRORS();
}
