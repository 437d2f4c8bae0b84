/*
 * Draws the renderer's debugging views over a finished scene: light volumes and scissors, surface
 * and entity bounds, skeletons, cube probes, the light grid and the walked BSP nodes.
 * RB_RenderDebugUtils reads the settings and calls one drawing function for each view asked for.
 * Most of these bind the plain generic program, load the matrices, then fill the shared
 * tessellator between Tess_Begin and Tess_End with the quads, cubes and tetrahedra defined near
 * the end. They share backEnd.orientation and the GL matrices, so a function that changes them for
 * an entity or light sets the world's back before it returns.
 */
#include "engine/renderer/backend/DebugOverlays.h"

#include <algorithm>
#include <cstdint>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/math/Matrix.h"
#include "engine/core/math/Plane.h"
#include "engine/core/math/Vector.h"
#include "engine/core/string/Color.h"
#include "engine/renderer/backend/ForwardLighting.h"
#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/backend/ViewRendering.h"
#include "engine/renderer/backend/detail/PlainGenericProgram.h"
#include "engine/renderer/backend/detail/ViewportQuad.h"
#include "engine/renderer/frontend/LightInteractions.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/image/BuiltinImages.h"
#include "engine/renderer/image/TextureBind.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/program/GLSLProgramClasses.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RefSkeleton.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Frustum.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/view/ViewOrientation.h"
#include "engine/renderer/view/TangentSpace.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/CubeProbes.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/LightSampling.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLDebug.h"
#include "engine/sys/GLErrors.h"
#include "engine/sys/GLimp.h"

namespace {

// A view flag: the scene has no world, so the light grid, the BSP nodes and the cube probes are
// skipped.
constexpr int kNoWorldModel = 0x1;
// Entities drawn only in the views of others (the player's own body).
constexpr int kThirdPerson = 0x2;
// The cull result of an entity outside the view.
constexpr int kCulledOut = 2;
// Entities drawn only in the player's own view (the weapon).
constexpr int kFirstPerson = 0x4;
// Grid points farther than 1024 units from the viewer are left out.
constexpr float kLightGridReachSquared = 1024.0f * 1024.0f;
// Light types.
constexpr int kLightOmni = 0;
constexpr int kLightProjected = 1;
constexpr int kLightDirectional = 2;
// Views that draw no probes: no world, or a probe's own face.
constexpr int kProbeFaceView = 0x80;

uint8_t ColorByte(float value)
{
    // Values outside 0 to 1 are clamped first, because converting an out-of-range float to a byte
    // is undefined. The fraction is cut off, not rounded: 0.5 gives 127.
    return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

// The generic program with the white image, no alpha test and the vertexes' colours.
GLShader_generic& BindDebugProgram()
{
    // No model or projection matrix is set here. Callers load their own and must set the matrix
    // uniforms after this call and again whenever the matrices change.
    GLShader_generic& program = Renderer::detail::BindPlainGenericProgram();
    program.u_AlphaThreshold::SetValue(1.5f);
    program.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    // Binding to unit 0 is enough for ordinary textures; with bindless textures the shader needs
    // the returned handle instead.
    const uint64_t colorMap = GL_BindToTMU(0, builtinImages.whiteImage);
    if (GLimp_Config2().hasBindlessTexture)
        program.u_ColorMap::SetValueBindless(colorMap);
    matrix_t identity;
    MatrixIdentity(identity);
    program.u_TextureMatrix::SetValue(false, identity);
    // Functions that colour by uniform switch this to CGEN_CONST afterwards and set u_Color
    // themselves.
    program.SetUniform_ColorModulate(CGEN_VERTEX, AGEN_VERTEX);
    const vec4_t noColor = {0.0f, 0.0f, 0.0f, 1.0f};
    program.u_Color::SetValue(noColor);
    return program;
}

// The three corners of an arrow's base about the axis from the point: a perpendicular of the
// given length moved along the axis, turned by 0, 120 and 240 degrees.
void ArrowBase(const vec3_t point, const vec3_t axis, float across, float along, vec3_t corners[3])
{
    // The axis must have unit length, otherwise the distance along it is scaled too. With 0.8
    // across and 1.6 along, the corners lie 1.6 units up the axis and 0.8 away from it.
    vec3_t perpendicular;
    PerpendicularVector(perpendicular, axis);
    vec3_t offset;
    for (int i = 0; i < 3; ++i)
        offset[i] = perpendicular[i] * across + axis[i] * along;
    for (int k = 0; k < 3; ++k) {
        vec3_t turned;
        // Turning about the axis leaves the part along it unchanged, so the three corners stay in
        // one plane across the axis, evenly spaced.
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
    // Grid points are world positions, so the world's own orientation is used for the whole batch.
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
                // Squares are compared to avoid a root. An offset of (600, 800, 0) gives 1000000,
                // which is under 1048576, so that point is drawn.
                if (distanceSquared > kLightGridReachSquared)
                    continue;
                vec3_t ambient = {}, directed = {}, direction = {};
                R_LightForPoint(point, ambient, directed, direction);
                // The sampled direction is negated, so the arrow's tip points to where the light
                // comes from.
                vec3_t towards;
                for (int i = 0; i < 3; ++i)
                    towards[i] = -direction[i];
                vec3_t corners[4];
                ArrowBase(point, towards, 0.8f, 1.6f, corners);
                // Corner 3 is the apex. Both tetrahedra share the base at 1.6 units: the first
                // closes at the grid point, and the second, after corner 3 is overwritten, at the
                // tip 8 units out. Reusing the array is fine because the vertices are copied as
                // they are added.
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

// Each entity in the view: its local bounds in blue and a white box two units wide at its origin.
void DrawEntityBounds()
{
    const viewParms_t& view = backEnd.viewParms;
    GLShader_generic& program = BindDebugProgram();
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHTEST_DISABLE);
    GL_SetCull(CT_TWO_SIDED);
    const vec4_t blue = {0.0f, 0.0f, 1.0f, 1.0f};
    const vec4_t white = {1.0f, 1.0f, 1.0f, 1.0f};
    const vec3_t origin = {0.0f, 0.0f, 0.0f};
    const vec3_t unitMins = {-1.0f, -1.0f, -1.0f};
    const vec3_t unitMaxs = {1.0f, 1.0f, 1.0f};
    for (int i = 0; i < backEnd.refdef.numEntities; ++i) {
        const trRefEntity_t& entity = backEnd.refdef.entities[i];
        // At portal level 0 the viewer is the player, whose own body would surround the camera.
        // Culled entities are skipped in every view.
        if (((entity.e.renderFlags & kThirdPerson) && view.portalLevel == 0) || entity.cullResult == kCulledOut)
            continue;
        // This overwrites backEnd.orientation, from which the matrices below are loaded, so it
        // must come first.
        RB_SetupEntityOrientation(entity);
        GL_SetModelViewMatrix(backEnd.orientation.modelViewMatrix);
        program.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);
        program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
        Tess_Begin(Tess_StageIteratorDebug, nullptr, nullptr, true, -1, 0, false);
        Tess_AddCube(origin, entity.localBounds[0], entity.localBounds[1], blue);
        Tess_AddCube(origin, unitMins, unitMaxs, white);
        // The batch ends before the next entity because the matrices are uniforms: boxes still
        // waiting would be drawn with the following entity's matrices.
        Tess_End();
    }
    RB_ClearCurrentLight();
    backEnd.orientation = view.world;
    GL_SetModelViewMatrix(view.world.modelViewMatrix);
}

// The volume's colour by shadow level of detail, 0 to 5; grey for any other.
void ShadowLodColour(int lod, vec4_t colour)
{
    static const vec3_t byLod[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
    const vec3_t grey = {0.5f, 0.5f, 0.5f};
    // The range is tested before the table is indexed: level 3 gives yellow, while -1 or 6 gives
    // grey.
    std::copy_n(lod >= 0 && lod < 6 ? byLod[lod] : grey, 3, colour);
    colour[3] = 0.2f;
}

bool IsZero(const vec3_t v)
{
    // The comparison is exact, because a vector of zeros is used to mean that a light has no such
    // point.
    return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f;
}

// Gathers corners from separate arrays into the single array the quad function takes. They must
// run around the edge in order, since the quad is split between its second and fourth corners.
void AddQuad(const float* a, const float* b, const float* c, const float* d, const vec4_t colour)
{
    vec3_t corners[4];
    const float* from[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        std::copy_n(from[i], 3, corners[i]);
    Tess_AddQuadStampExt2(corners, colour);
}

// A frustum from its near and far corners: the four sides, the far cap, the near cap.
void AddTruncatedPyramid(const vec3_t near[4], const vec3_t far[4], const vec4_t sides, const vec4_t farCap,
    const vec4_t nearCap)
{
    for (int j = 0; j < 4; ++j) {
        // The index wraps, so the last side joins corner 3 to corner 0. Near and far corners must
        // be listed in the same order, or the sides would cross.
        const int next = (j + 1) % 4;
        AddQuad(near[j], far[j], far[next], near[next], sides);
    }
    // The far cap runs through its corners in the opposite order to the near cap, so the two face
    // away from each other.
    AddQuad(far[3], far[2], far[1], far[0], farCap);
    AddQuad(near[0], near[1], near[2], near[3], nearCap);
}

// A projected light's frustum in its own frame: a pyramid from its apex with only the far
// cap, or, from a start vector on, a truncated pyramid with both caps; then its vectors as
// small boxes (target red, right green, up blue, start yellow, end magenta).
void AddProjectedVolume(const sceneLight_t& light, const vec4_t colour)
{
    // The planes are kept in the world; the volume is drawn in the light's frame.
    cplane_t planes[6];
    for (int i = 0; i < 6; ++i) {
        const vec4_t world = {light.frustumPlanes[i].normal[0], light.frustumPlanes[i].normal[1],
            light.frustumPlanes[i].normal[2], light.frustumPlanes[i].dist};
        vec4_t local;
        // The whole plane is transformed, normal and distance together, because moving to the
        // light's frame changes both.
        MatrixTransformNormalPlane(light.lightViewMatrix, world, local);
        std::copy_n(local, 3, planes[i].normal);
        planes[i].dist = local[3];
    }
    vec3_t far[4];
    R_CalcFrustumFarCorners(planes, far);
    // A light without a start vector begins at a point, so no near corners are calculated for it.
    if (IsZero(light.falloffStart)) {
        vec4_t sides[3];
        for (int k = 0; k < 3; ++k) {
            // Three planes are enough to fix the apex. The choice turns k = 0, 1, 2 into planes 0,
            // 1 and 3.
            const cplane_t& plane = planes[k == 2 ? 3 : k];
            std::copy_n(plane.normal, 3, sides[k]);
            sides[k][3] = plane.dist;
        }
        // The result of the intersection is ignored, so the apex starts out with a defined value,
        // the origin of the light's frame.
        vec3_t apex = {0.0f, 0.0f, 0.0f};
        (void)PlanesGetIntersectionPoint(sides[0], sides[1], sides[2], apex);
        // Four triangles with three unshared corners each need 12 vertices and 12 indexes.
        Tess_CheckOverflow(12, 12);
        for (int j = 0; j < 4; ++j) {
            const float* triangle[3] = {apex, far[(j + 1) % 4], far[j]};
            for (const float* corner : triangle) {
                shaderVertex_t& vertex = tess.verts[tess.numVertexes];
                std::copy_n(corner, 3, vertex.xyz);
                for (int k = 0; k < 4; ++k)
                    vertex.color[k] = ColorByte(colour[k]);
                // The index takes the vertex number before it is advanced, so each index refers to
                // the vertex just written.
                tess.indexes[tess.numIndexes++] = static_cast<uint32_t>(tess.numVertexes++);
            }
        }
        AddQuad(far[0], far[1], far[2], far[3], colour);
    } else {
        vec3_t near[4];
        R_CalcFrustumNearCorners(planes, near);
        AddTruncatedPyramid(near, far, colour, colour, colour);
    }
    const vec3_t markerMins = {-2.0f, -2.0f, -2.0f};
    const vec3_t markerMaxs = {2.0f, 2.0f, 2.0f};
    const vec4_t red = {1, 0, 0, 1}, green = {0, 1, 0, 1}, blue = {0, 0, 1, 1};
    const vec4_t yellow = {1, 1, 0, 1}, magenta = {1, 0, 1, 1};
    Tess_AddCube(light.frustumTarget, markerMins, markerMaxs, red);
    Tess_AddCube(light.frustumRight, markerMins, markerMaxs, green);
    Tess_AddCube(light.frustumUp, markerMins, markerMaxs, blue);
    // A zero vector means the light has no such point, and a box for it would only sit at the
    // origin.
    if (!IsZero(light.falloffStart))
        Tess_AddCube(light.falloffStart, markerMins, markerMaxs, yellow);
    if (!IsZero(light.falloffEnd))
        Tess_AddCube(light.falloffEnd, markerMins, markerMaxs, magenta);
}

// Each light's volume in its own frame, blue or by shadow level of detail.
void DrawLightVolumes(bool byShadowLod)
{
    const viewParms_t& view = backEnd.viewParms;
    GLShader_generic& program = BindDebugProgram();
    // One colour covers a whole volume, so it comes from u_Color and not from the vertices.
    program.SetUniform_ColorModulate(CGEN_CONST, AGEN_CONST);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHTEST_DISABLE);
    GL_SetCull(CT_TWO_SIDED);
    const vec4_t yellow = {1.0f, 1.0f, 0.0f, 1.0f};
    const vec3_t markerMins = {-2.0f, -2.0f, -2.0f};
    const vec3_t markerMaxs = {2.0f, 2.0f, 2.0f};
    const vec3_t origin = {0.0f, 0.0f, 0.0f};
    // The walk advances from one light's interaction to the next light's, so a light touching many
    // surfaces still gets one volume.
    for (interaction_t* interaction = RB_NextLightInteraction(nullptr); interaction;
         interaction = RB_NextLightInteraction(interaction)) {
        sceneLight_t& light = *interaction->light;
        RB_CurrentLight().light = &light;
        vec4_t colour = {0.0f, 0.0f, 1.0f, 0.2f};
        if (byShadowLod)
            ShadowLodColour(light.shadowLod, colour);
        program.u_Color::SetValue(colour);
        Tess_Begin(Tess_StageIteratorDebug, nullptr, nullptr, true, -1, 0, false);
        // The light's orientation has to be worked out before the model-view matrix is loaded, and
        // both matrix uniforms follow from it. The bounds added below are in the light's own
        // frame.
        R_RotateLightForViewParms(light, view, backEnd.orientation);
        GL_SetModelViewMatrix(backEnd.orientation.modelViewMatrix);
        program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
        program.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);
        // A directional light is shown as a box, just like an omnidirectional one; only projected
        // lights have frustum planes to draw.
        if (light.rlType == kLightOmni || light.rlType == kLightDirectional) {
            Tess_AddCube(origin, light.localBounds[0], light.localBounds[1], colour);
            if (!IsZero(light.center))
                Tess_AddCube(light.center, markerMins, markerMaxs, yellow);
        } else if (light.rlType == kLightProjected) {
            AddProjectedVolume(light, colour);
        }
        Tess_End();
    }
    backEnd.orientation = view.world;
    GL_SetModelViewMatrix(view.world.modelViewMatrix);
}

// A skeleton's bone translations and parents, scaled.
struct SkeletonPose {
    int numBones = 0;
    // These point into the entity or its model and copy nothing, so a pose is good only while that
    // data stays in place. Entries from numBones on are null.
    const float* translations[kMaxBones] = {};
    int parents[kMaxBones] = {};
    // Stays 1 for a bind pose, as only an entity's own skeleton brings a scale.
    float scale = 1.0f;
};

// The entity's own pose, or its MD5 model's bind pose; false for an entity with neither.
bool EntityPose(const trRefEntity_t& entity, SkeletonPose& pose)
{
    const refSkeleton_t& skeleton = entity.e.skeleton;
    // Any other skeleton type falls through to the model's bind pose.
    if (skeleton.type == kSkeletonAbsolute) {
        // The count comes from the game module.
        pose.numBones = std::min<int>(skeleton.numBones, kMaxBones);
        for (int k = 0; k < pose.numBones; ++k) {
            pose.translations[k] = skeleton.bones[k].t.trans;
            pose.parents[k] = skeleton.bones[k].parentIndex;
        }
        pose.scale = skeleton.scale;
        return true;
    }
    const model_t* model = R_GetModelByHandle(entity.e.modelHandle);
    if (!model || model->type != MOD_MD5 || !model->md5)
        return false;
    // The pose's arrays have a fixed size, so the model's count is limited to it as well.
    pose.numBones = std::min<int>(model->md5->numBones, kMaxBones);
    for (int k = 0; k < pose.numBones; ++k) {
        pose.translations[k] = model->md5->bones[k].origin;
        pose.parents[k] = model->md5->bones[k].parentIndex;
    }
    return true;
}

// Each bone as two tetrahedra on a base near its parent's end, one to the parent's end and one
// to the bone's, in the palette colour of its number.
void DrawSkeletons()
{
    const viewParms_t& view = backEnd.viewParms;
    const bool portalView = view.portalLevel > 0;
    GLShader_generic& program = BindDebugProgram();
    GL_SetCull(CT_TWO_SIDED);
    for (int i = 0; i < backEnd.refdef.numEntities; ++i) {
        const trRefEntity_t& entity = backEnd.refdef.entities[i];
        const int flags = entity.e.renderFlags;
        // An entity flagged third person is drawn only in portal views, and not even there if it
        // is also first person. Any other entity is left out only when it is first person and the
        // view is a portal. So the player's body is skipped in the main view, and the weapon in a
        // mirror.
        if ((flags & kThirdPerson) ? !(portalView && !(flags & kFirstPerson)) : (portalView && (flags & kFirstPerson)))
            continue;
        // A new pose for each entity keeps a scale or bone from the one before out of this
        // drawing.
        SkeletonPose pose;
        if (!EntityPose(entity, pose))
            continue;
        RB_SetupEntityOrientation(entity);
        GL_SetModelViewMatrix(backEnd.orientation.modelViewMatrix);
        program.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);
        program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
        GL_State(GLS_POLYMODE_LINE | GLS_DEPTHTEST_DISABLE);
        Tess_Begin(Tess_StageIteratorDebug, nullptr, nullptr, true, -1, 0, false);
        for (int k = 0; k < pose.numBones; ++k) {
            const int parent = pose.parents[k];
            static constexpr vec3_t kOrigin = {0.0f, 0.0f, 0.0f};
            // A parent outside the pose is taken as none.
            const float* start = parent >= 0 && parent < pose.numBones ? pose.translations[parent] : kOrigin;
            const float* end = pose.translations[k];
            vec3_t direction;
            for (int j = 0; j < 3; ++j)
                direction[j] = end[j] - start[j];
            const float length = VectorNormalize(direction);
            // A bone that coincides with its parent, or a root at the origin, has no direction to
            // build a base around.
            if (length == 0.0f)
                continue;
            vec3_t corners[4];
            // The base grows with the bone: one 10 units long gets corners 2 units along it and 1
            // unit off its axis.
            ArrowBase(start, direction, 0.1f * length, 0.2f * length, corners);
            // Bones beyond the palette's size start again from its first colour.
            const Color::Rgba& entry = Color::Palette[static_cast<size_t>(k) % Color::Palette.size()];
            const vec4_t colour = {entry.red, entry.green, entry.blue, entry.alpha};
            for (int tip = 0; tip < 2; ++tip) {
                // The first pass closes the base at the parent's end and the second at the bone's,
                // giving a long double pyramid whose thick part shows which end is the parent.
                const float* apex = tip ? end : start;
                for (int j = 0; j < 3; ++j)
                    corners[3][j] = apex[j];
                vec3_t scaled[4];
                for (int c = 0; c < 4; ++c)
                    for (int j = 0; j < 3; ++j)
                        scaled[c][j] = corners[c][j] * pose.scale;
                Tess_AddTetrahedron(scaled, colour);
            }
        }
        Tess_End();
    }
    // RB_SetupEntityOrientation left the last entity's orientation here, and whatever draws next
    // expects the world's.
    backEnd.orientation = view.world;
    GL_SetModelViewMatrix(view.world.modelViewMatrix);
}

// Each interaction's scissor rectangle outlined in white, in window pixels. Every interaction
// of the view once, in array order: a walk along the lights' next links could leave the array.
void DrawLightScissors()
{
    const viewParms_t& view = backEnd.viewParms;
    GLShader_generic& program = BindDebugProgram();
    program.SetUniform_ColorModulate(CGEN_CONST, AGEN_CONST);
    const vec4_t white = {1.0f, 1.0f, 1.0f, 1.0f};
    program.u_Color::SetValue(white);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHTEST_DISABLE);
    GL_SetCull(CT_TWO_SIDED);
    // Scissor values are in window pixels, so the quads need a projection that matches the
    // viewport. GL_PopMatrix below undoes this push, and the two must stay paired.
    Renderer::detail::PushViewportProjection();
    for (int i = 0; i < view.interactionCount; ++i) {
        const interaction_t& interaction = view.interactions[i];
        // One is taken off each size so that the outline runs along the rectangle's last column
        // and row: x 10 with width 100 ends at 109, not 110.
        Tess_InstantQuad(program, interaction.scissorX, interaction.scissorY, interaction.scissorWidth - 1.0f,
            interaction.scissorHeight - 1.0f);
    }
    GL_PopMatrix();
}

// The bounds of each interaction's surface in its entity's frame, coloured by the surface's
// kind (faces grey, patches cyan, triangle soups magenta) with a white two-unit box at its
// origin; a vertex-buffer mesh's bounds and a model surface's entity bounds in white.
void DrawInteractionBounds()
{
    const viewParms_t& view = backEnd.viewParms;
    GLShader_generic& program = BindDebugProgram();
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHTEST_DISABLE);
    GL_SetCull(CT_TWO_SIDED);
    const vec4_t grey = {0.5f, 0.5f, 0.5f, 1.0f};
    const vec4_t cyan = {0.0f, 1.0f, 1.0f, 1.0f};
    const vec4_t magenta = {1.0f, 0.0f, 1.0f, 1.0f};
    const vec4_t white = {1.0f, 1.0f, 1.0f, 1.0f};
    const vec3_t origin = {0.0f, 0.0f, 0.0f};
    const vec3_t unitMins = {-1.0f, -1.0f, -1.0f};
    const vec3_t unitMaxs = {1.0f, 1.0f, 1.0f};
    for (int i = 0; i < view.interactionCount; ++i) {
        const interaction_t& interaction = view.interactions[i];
        const trRefEntity_t& entity = *interaction.entity;
        backEnd.currentEntity = interaction.entity;
        // The world entity is recognised by its address. Its surfaces are already in world
        // coordinates, so the view's world orientation serves and none is built.
        if (&entity == &R_WorldEntity())
            backEnd.orientation = view.world;
        else
            RB_SetupEntityOrientation(entity);
        GL_SetModelViewMatrix(backEnd.orientation.modelViewMatrix);
        program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
        Tess_Begin(Tess_StageIteratorDebug, nullptr, nullptr, true, -1, 0, false);
        // A generic lambda serves the three world surface types, which are unrelated structs that
        // each have bounds and an origin.
        const auto addBounds = [&](const auto& surface, const float* colour) {
            Tess_AddCube(origin, surface.bounds[0], surface.bounds[1], colour);
            Tess_AddCube(surface.origin, unitMins, unitMaxs, white);
        };
        // The surface pointer refers to a type tag at the start of a larger struct. The tag
        // decides which struct the pointer is cast to, so a case must name exactly the type that
        // carries its tag.
        switch (static_cast<SurfaceType>(*interaction.surface)) {
        case SurfaceType::Face:
            addBounds(*reinterpret_cast<const faceSurface_t*>(interaction.surface), grey);
            break;
        case SurfaceType::Grid:
            addBounds(*reinterpret_cast<const gridSurface_t*>(interaction.surface), cyan);
            break;
        case SurfaceType::Triangles:
            addBounds(*reinterpret_cast<const triSurface_t*>(interaction.surface), magenta);
            break;
        case SurfaceType::VBOMesh: {
            const auto& mesh = *reinterpret_cast<const vboMeshSurface_t*>(interaction.surface);
            Tess_AddCube(origin, mesh.bounds[0], mesh.bounds[1], white);
            break;
        }
        // Model surfaces have no box of their own here, so the box of the entity's whole model is
        // drawn.
        case SurfaceType::MDV:
            Tess_AddCube(origin, entity.localBounds[0], entity.localBounds[1], white);
            break;
        // These kinds add nothing to the batch. They are named instead of being left to a default,
        // so a compiler can warn when a new kind is not handled.
        case SurfaceType::Bad:
        case SurfaceType::Skip:
        case SurfaceType::Poly:
        case SurfaceType::MD5:
        case SurfaceType::IQM:
        case SurfaceType::Flare:
        case SurfaceType::Entity:
        case SurfaceType::VBOMD5Mesh:
        case SurfaceType::VBOMDVMesh:
            break;
        }
        Tess_End();
    }
    backEnd.orientation = view.world;
    GL_SetModelViewMatrix(view.world.modelViewMatrix);
}

// Each built probe as a small box showing its own cube map, then the two probes nearest the
// viewer outlined: the nearest green and the second red, or the nearest yellow alone.
void DrawCubeProbes()
{
    const viewParms_t& view = backEnd.viewParms;
    GLShader_reflection& reflection = *gl_reflectionShader;
    // Probe boxes are neither skinned nor animated, so both variants are switched off before the
    // program is bound.
    reflection.GLCompileMacro_USE_VERTEX_SKINNING::SetMacro(false);
    reflection.GLCompileMacro_USE_VERTEX_ANIMATION::SetMacro(false);
    reflection.BindProgram(0);
    reflection.u_ViewOrigin::SetValue(view.orientation.origin);
    GL_State(0);
    GL_SetCull(CT_FRONT_SIDED);
    backEnd.orientation = view.world;
    GL_SetModelViewMatrix(view.world.modelViewMatrix);
    reflection.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);
    reflection.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    reflection.u_InverseLightFactor::SetValue(R_WorldState().mapInverseLightScale);
    const vec4_t white = {1.0f, 1.0f, 1.0f, 1.0f};
    for (const cubeProbe_t* probe : R_CubeProbeList()) {
        // A probe whose cube map has not been built has nothing to show.
        if (!probe->cubemap)
            continue;
        Tess_Begin(Tess_StageIteratorDebug, nullptr, nullptr, true, -1, 0, false);
        // Position and cube map differ for each probe, so every box is a batch of its own, ended
        // before the next probe changes them.
        reflection.u_CameraPosition::SetValue(probe->origin);
        const uint64_t cube = GL_BindToTMU(0, probe->cubemap);
        if (GLimp_Config2().hasBindlessTexture)
            static_cast<u_ColorMapCube&>(reflection).SetValueBindless(cube);
        const vec3_t mins = {-8.0f, -8.0f, -8.0f};
        const vec3_t maxs = {8.0f, 8.0f, 8.0f};
        Tess_AddCube(probe->origin, mins, maxs, white);
        Tess_End();
    }

    GLShader_generic& program = BindDebugProgram();
    // Uniforms belong to a program, so the matrices given to the reflection program must be set
    // again for this one.
    program.u_ModelMatrix::SetValue(false, backEnd.orientation.transformMatrix);
    program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    GL_SetCull(CT_TWO_SIDED);
    // The depth test always passes, so the outlines show through walls.
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHFUNC_ALWAYS);
    cubeProbe_t* nearest = nullptr;
    cubeProbe_t* second = nullptr;
    R_FindTwoNearestCubeMaps(view.orientation.origin, &nearest, &second);
    // At 9 units the outline lies one unit outside the 8-unit box and does not coincide with its
    // faces.
    const vec3_t mins = {-9.0f, -9.0f, -9.0f};
    const vec3_t maxs = {9.0f, 9.0f, 9.0f};
    const vec4_t green = {0.0f, 1.0f, 0.0f, 1.0f};
    const vec4_t red = {1.0f, 0.0f, 0.0f, 1.0f};
    const vec4_t yellow = {1.0f, 1.0f, 0.0f, 1.0f};
    Tess_Begin(Tess_StageIteratorDebug, nullptr, nullptr, true, -1, 0, false);
    // With a single probe found there is no second to compare, and yellow tells that case from the
    // green and red pair.
    if (nearest && second) {
        Tess_AddCube(nearest->origin, mins, maxs, green);
        Tess_AddCube(second->origin, mins, maxs, red);
    } else if (nearest) {
        Tess_AddCube(nearest->origin, mins, maxs, yellow);
    }
    Tess_End();
}

enum class BspPass : uint8_t { View, Inset };

// The nodes and leaves this frame's walk reached, each as its bounds: leaves green when in the
// visible set and red when not, nodes yellow or blue; r_showBspNodes 2 leaves only, 3 nodes only.
void DrawTraversedNodes(GLShader_generic& program, int mode)
{
    // The list belongs to the frame the back end is drawing, which need not be the one the front
    // end is filling.
    const renderFrameData_t& frame = *backEndData.frame[backEnd.smpFrame];
    const backEndSettings_t settings = R_BackEndSettings();
    const vec3_t origin = {0.0f, 0.0f, 0.0f};
    const vec4_t green = {0.0f, 1.0f, 0.0f, 1.0f};
    const vec4_t red = {1.0f, 0.0f, 0.0f, 1.0f};
    const vec4_t yellow = {1.0f, 1.0f, 0.0f, 1.0f};
    const vec4_t blue = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < frame.numTraversedNodes; ++i) {
        const bspTreeNode_t& node = *frame.traversedNodes[i];
        // Contents of -1 mark an inner node; any other value is a leaf.
        const bool leaf = node.contents != -1;
        // A leaf without surfaces is skipped in every mode, since it has nothing to draw.
        if (leaf && (mode == 3 || node.numMarkSurfaces == 0))
            continue;
        if (!leaf && mode == 2)
            continue;
        // A node is in the visible set when its stamp equals the current count for the same index.
        // Stamps from earlier counts simply stop matching, so none needs clearing.
        const bool visible = node.visCounts[tr.visIndex] == tr.visCounts[tr.visIndex];
        const float* colour = leaf ? (visible ? green : red) : (visible ? yellow : blue);
        // The colour comes from this uniform, so the caller must have chosen CGEN_CONST, and each
        // node needs its own batch.
        program.u_Color::SetValue(colour);
        if (leaf) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            GL_SetPolygonOffset(settings.offsetFactor, settings.offsetUnits);
        }
        Tess_Begin(Tess_StageIteratorDebug, nullptr, nullptr, true, -1, 0, false);
        Tess_AddCube(origin, node.mins, node.maxs, colour);
        Tess_End();
        if (leaf)
            glDisable(GL_POLYGON_OFFSET_FILL);
    }
}

// The view's frustum from above, in the inset: sides cyan, far cap blue, near cap green.
void AddViewFrustum(const viewParms_t& view)
{
    // The corners are world positions, and their colours are stored in the vertices, so the caller
    // must have switched the program to CGEN_VERTEX.
    vec3_t near[4], far[4];
    R_CalcFrustumNearCorners(view.frustums[0], near);
    R_CalcFrustumFarCorners(view.frustums[0], far);
    const vec4_t cyan = {0.0f, 1.0f, 1.0f, 1.0f};
    const vec4_t blue = {0.0f, 0.0f, 1.0f, 1.0f};
    const vec4_t green = {0.0f, 1.0f, 0.0f, 1.0f};
    AddTruncatedPyramid(near, far, cyan, blue, green);
}

// The walked nodes over the view, then again seen from above in a black 300 x 300 inset at
// (20, 90) with the view's frustum, the world's bounds filling it.
void DrawBspNodes(const bspWorld_t& world, int mode)
{
    const viewParms_t& view = backEnd.viewParms;
    GLShader_generic& program = BindDebugProgram();
    program.SetUniform_ColorModulate(CGEN_CONST, AGEN_CONST);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHTEST_DISABLE);
    GL_SetCull(CT_TWO_SIDED);
    backEnd.orientation = view.world;
    GL_SetProjectionMatrix(view.projectionMatrix);
    GL_SetModelViewMatrix(view.world.modelViewMatrix);
    program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    DrawTraversedNodes(program, mode);

    constexpr int kInsetX = 20, kInsetY = 90, kInsetSize = 300;
    Renderer::detail::PushViewportProjection();
    GL_SetCull(CT_TWO_SIDED);
    GL_State(GLS_DEPTHTEST_DISABLE);
    const vec4_t black = {0.0f, 0.0f, 0.0f, 1.0f};
    program.u_Color::SetValue(black);
    // The black square is placed in window pixels, so it has to be drawn before the viewport
    // shrinks to the inset.
    Tess_InstantQuad(program, kInsetX, kInsetY, kInsetSize, kInsetSize);
    GL_SetViewport(kInsetX, kInsetY, kInsetSize, kInsetSize);
    GL_SetScissor(kInsetX, kInsetY, kInsetSize, kInsetSize);

    GL_PushMatrix();
    const vec3_t down = {0.0f, 0.0f, -1.0f};
    // Looking straight down, world z cannot serve as up, so the world's x axis points to the top
    // of the inset.
    const vec3_t up = {1.0f, 0.0f, 0.0f};
    matrix_t overhead;
    MatrixLookAtRH(overhead, view.orientation.origin, down, up);
    // The bounds start inside out so that the first point replaces both ends.
    vec3_t mins = {99999.0f, 99999.0f, 99999.0f};
    vec3_t maxs = {-99999.0f, -99999.0f, -99999.0f};
    const vec3_t* bounds = world.models[0].bounds;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the corner number picks the low or high bound on one axis: corner 5, binary
        // 101, is high x, low y and high z.
        const vec4_t point = {bounds[corner & 1][0], bounds[(corner >> 1) & 1][1], bounds[(corner >> 2) & 1][2], 1.0f};
        vec4_t seen;
        MatrixTransform4(overhead, point, seen);
        const vec3_t divided = {seen[0] / seen[3], seen[1] / seen[3], seen[2] / seen[3]};
        AddPointToBounds(divided, mins, maxs);
    }
    matrix_t projection;
    // A right-handed view looks along negative z, so near and far are the negated bounds with
    // their order swapped: depths from -900 to -100 give a near plane of 100 and a far plane of
    // 900.
    MatrixOrthogonalProjection(projection, mins[0], maxs[0], mins[1], maxs[1], -maxs[2], -mins[2]);
    GL_SetModelViewMatrix(overhead);
    GL_SetProjectionMatrix(projection);
    // The product is read only after both matrices are loaded, as it depends on the two together.
    program.u_ModelViewProjectionMatrix::SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);

    // The frustum's sides and caps differ in colour within one batch, so vertex colours are needed
    // here; the nodes after it go back to the uniform.
    program.SetUniform_ColorModulate(CGEN_VERTEX, AGEN_VERTEX);
    program.u_Color::SetValue(black);
    GL_State(GLS_POLYMODE_LINE | GLS_DEPTHTEST_DISABLE);
    Tess_Begin(Tess_StageIteratorDebug, nullptr, nullptr, true, -1, 0, false);
    AddViewFrustum(view);
    Tess_End();
    program.SetUniform_ColorModulate(CGEN_CONST, AGEN_CONST);
    DrawTraversedNodes(program, mode);

    GL_PopMatrix();
    // The matrix stack does not hold the viewport or scissor, so these are put back by hand
    // between the two pops.
    GL_SetViewport(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
    GL_SetScissor(view.scissorX, view.scissorY, view.scissorWidth, view.scissorHeight);
    GL_PopMatrix();
    backEnd.orientation = view.world;
    GL_SetProjectionMatrix(view.projectionMatrix);
    GL_SetModelViewMatrix(view.world.modelViewMatrix);
}

} // namespace

void Tess_AddQuadStampExt2(const vec3_t corners[4], const vec4_t color)
{
    GLimp_LogComment("--- Tess_AddQuadStampExt2 ---\n");
    // Room is asked for before the first vertex number is read, because making room may flush the
    // batch and start the count again.
    Tess_CheckOverflow(4, 6);
    const uint32_t first = static_cast<uint32_t>(tess.numVertexes);
    // The two triangles share the edge from the second to the fourth corner: with first at 8 the
    // indexes are 8, 9, 11 and 11, 9, 10.
    for (uint32_t index : {first, first + 1, first + 3, first + 3, first + 1, first + 2})
        tess.indexes[tess.numIndexes++] = index;
    const vec2_t st[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    vec3_t normal, tangent, binormal;
    // Normal and tangents come from the first three corners and are given to all four, so the quad
    // is taken to be flat.
    R_CalcNormalForTriangle(normal, corners[0], corners[1], corners[2]);
    R_CalcTangentSpace(tangent, binormal, corners[0], corners[1], corners[2], st[0], st[1], st[2]);
    int16_t qtangent[4];
    R_TangentFrameToQtangent(tangent, binormal, normal, qtangent);
    for (int v = 0; v < 4; ++v) {
        shaderVertex_t& vertex = tess.verts[first + v];
        std::copy_n(corners[v], 3, vertex.xyz);
        std::copy_n(st[v], 2, vertex.texCoords);
        for (int k = 0; k < 4; ++k) {
            vertex.qtangents[k] = qtangent[k];
            vertex.color[k] = ColorByte(color[k]);
        }
    }
    tess.numVertexes += 4;
}

void Tess_AddCube(const vec3_t position, const vec3_t mins, const vec3_t maxs, const vec4_t color)
{
    // The bounds are relative to the position: x 100 with bounds of -8 and 8 gives a box from 92
    // to 108.
    vec3_t low, high;
    for (int i = 0; i < 3; ++i) {
        low[i] = position[i] + mins[i];
        high[i] = position[i] + maxs[i];
    }
    // Four corners around each face, the face at min x first.
    const vec3_t faces[6][4] = {
        {{low[0], low[1], low[2]}, {low[0], high[1], low[2]}, {low[0], high[1], high[2]}, {low[0], low[1], high[2]}},
        {{high[0], low[1], high[2]}, {high[0], high[1], high[2]}, {high[0], high[1], low[2]},
            {high[0], low[1], low[2]}},
        {{low[0], low[1], high[2]}, {high[0], low[1], high[2]}, {high[0], low[1], low[2]}, {low[0], low[1], low[2]}},
        {{low[0], high[1], low[2]}, {high[0], high[1], low[2]}, {high[0], high[1], high[2]},
            {low[0], high[1], high[2]}},
        {{low[0], low[1], low[2]}, {high[0], low[1], low[2]}, {high[0], high[1], low[2]}, {low[0], high[1], low[2]}},
        {{low[0], high[1], high[2]}, {high[0], high[1], high[2]}, {high[0], low[1], high[2]},
            {low[0], low[1], high[2]}},
    };
    // Corners are not shared between faces, since each face has its own normal and texture
    // coordinates. A cube therefore costs 24 vertices and 36 indexes.
    for (const auto& face : faces)
        Tess_AddQuadStampExt2(face, color);
}

void Tess_AddTetrahedron(const vec3_t corners[4], const vec4_t color)
{
    Tess_CheckOverflow(12, 12);
    // The first triangle is the base, corners 0 to 2, and the others join corner 3 to its edges.
    // Twelve separate vertices are written, with position and colour only.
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

void RB_RenderDebugUtils()
{
    GLimp_LogComment("--- RB_RenderDebugUtils ---\n");
    // The fallback of 0 keeps a view off while its setting does not exist. Asking for shadow
    // levels turns the light volumes on by itself, without r_showLightTransforms.
    const bool byShadowLod = Cvar_VariableValueOr("r_showShadowLod", 0.0f) != 0.0f;
    if (byShadowLod || Cvar_VariableValueOr("r_showLightTransforms", 0.0f) != 0.0f)
        DrawLightVolumes(byShadowLod);
    if (Cvar_VariableValueOr("r_showLightInteractions", 0.0f) != 0.0f)
        DrawInteractionBounds();
    if (Cvar_VariableValueOr("r_showEntityTransforms", 0.0f) != 0.0f)
        DrawEntityBounds();
    if (Cvar_VariableValueOr("r_showSkeleton", 0.0f) != 0.0f)
        DrawSkeletons();
    if (Cvar_VariableValueOr("r_showLightScissors", 0.0f) != 0.0f)
        DrawLightScissors();
    if (r_showCubeProbes.Get() && Cvar_VariableValueOr("r_reflectionMapping", 0.0f) != 0.0f
        && !R_CubeProbeList().empty() && !(backEnd.refdef.viewFlags & (kNoWorldModel | kProbeFaceView)))
        DrawCubeProbes();
    const bspWorld_t* world = R_WorldState().world;
    // A view may be drawn without the world even while a map is loaded, so the flag and the
    // pointer are both checked before the world is dereferenced.
    const bool hasWorld = !(backEnd.refdef.viewFlags & kNoWorldModel) && world;
    if (Cvar_VariableValueOr("r_showLightGrid", 0.0f) != 0.0f && hasWorld)
        DrawLightGrid(*world);
    // The setting is cut to a whole number before it is tested, so 0.5 counts as off.
    if (const int mode = static_cast<int>(Cvar_VariableValueOr("r_showBspNodes", 0.0f)); mode != 0 && hasWorld)
        DrawBspNodes(*world, mode);
    GL_CHECK_ERRORS();
}
