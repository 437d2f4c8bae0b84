/*
 * Sends hand-built surfaces through Tess_Surface and reads the result back from the globals:
 * vertexes, indexes, queued ranges and bones in tess, bindings and frames in glState. The fixture
 * swaps its own state into tess, glState and backEnd for one test and puts the saved tess and
 * glState back afterwards. Begin opens a batch whose draws are counted instead of rendered, so a
 * test must call it again before it expects indexes to start from vertex 2. Model, sprite and
 * skeleton tests steer the emitters through the fixture's entity, which backEnd.currentEntity
 * points to. The last test takes its expected positions and tangent frames from Python scripts run
 * on the same model file.
 */
#include "engine/renderer/backend/SurfaceTessellation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/RunTool.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TessBuffers.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/MD5Parse.h"
#include "engine/renderer/model/MDVModel.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/testing/MD5Fixtures.h"
#include "engine/renderer/testing/RecordingVertexAttribGL.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/sys/GLimp.h"

namespace {

// At file scope because the batch's iterator is a plain function without a context argument. The
// fixture's constructor zeroes it, and a test that counts twice must zero it again itself.
int drawnBatches = 0;

// Given to Tess_Begin as the batch's stage iterator, so a flushed batch shows up as one count.
void CountingIterator()
{
    ++drawnBatches;
}

// Compares a position as text: %g prints 3.0f as "3", so the expected values stay short. A
// negative zero prints as "-0" and would not match "0".
std::string Position(const shaderVertex_t& vertex)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g %g %g", vertex.xyz[0], vertex.xyz[1], vertex.xyz[2]);
    return text;
}

// Copies the indexes out of the batch, so that a whole list is compared, and printed on failure,
// in one expectation.
std::vector<uint32_t> BatchIndexes()
{
    return std::vector<uint32_t>(tess.indexes, tess.indexes + tess.numIndexes);
}

// The emitters on the CPU arrays with no GL context, in a batch already holding 2 vertexes,
// so that every index shows it was moved past them.
class Emitters : public testing::Test {
protected:
    Emitters()
    {
        glState = {};
        tess = {};
        // Switched off before the arrays are allocated, since the tests read tess.verts and
        // tess.indexes directly as CPU memory.
        GLimp_Config2().hasMapBufferRange = false;
        Tess_AllocateArrays();
        tess.vbo = &tessVBO;
        tess.ibo = &tessIBO;
        backEnd.viewParms = {};
        // Identity axes with the view origin at zero: the view's up is z, which the sprite
        // straight above the viewer depends on.
        backEnd.viewParms.orientation.axis[0][0] = backEnd.viewParms.orientation.axis[1][1] = backEnd.viewParms.orientation.axis[2][2] = 1.0f;
        backEnd.currentEntity = &entity;
        // The sprite test looks for this name in the logged warning.
        std::snprintf(shader.name, sizeof(shader.name), "surfaces");
        Begin();
        // Zeroed after Begin, so that only what a test itself draws is counted.
        drawnBatches = 0;
        for (const char* name : {"r_vboFaces", "r_vboCurves", "r_vboTriangles"})
            Cvar_Get(name, "1", 0);
    }
    ~Emitters() override
    {
        // Must run while tess still holds this fixture's arrays; once savedTess is copied back
        // their pointers are gone.
        Tess_FreeArrays();
        tess = savedTess;
        glState = savedState;
        // The entity is a member and dies with the fixture, so the global must not keep its
        // address.
        backEnd.currentEntity = nullptr;
        GLimp_Config2().hasMapBufferRange = mapped;
        for (const char* name : {"r_vboFaces", "r_vboCurves", "r_vboTriangles"})
            Cvar_Set(name, "1");
    }

    // Starts an empty batch and then claims two vertexes without writing them, so a test's own
    // vertexes begin at tess.verts[2]. Pass false when the test looks at tangent frames, as the
    // default skips them.
    void Begin(bool skipTangents = true)
    {
        Tess_Reset();
        Tess_Begin(CountingIterator, &shader, nullptr, skipTangents, -1, 0, false);
        tess.numVertexes = 2;
    }

    // These three are initialised before the constructor's body runs, so they hold the globals as
    // they were before the fixture cleared them. Moving the saving into the body would have to
    // keep that order.
    const TessState savedTess = tess;
    const glstate_t savedState = glState;
    const bool mapped = GLimp_Config2().hasMapBufferRange;
    RecordingVertexAttribGL gl;
    // The buffers are empty and count only by address: the world pair differs from the batch's
    // pair, so a test can tell which one was bound.
    VBO_t tessVBO {};
    IBO_t tessIBO {};
    VBO_t worldVBO {};
    IBO_t worldIBO {};
    shader_t shader;
    trRefEntity_t entity {};
};

// The same triangle goes through the three world kinds. With a vertex buffer and the kind's
// setting on, only its index range is queued; with either missing, its vertexes and indexes are
// copied into the batch.
TEST_F(Emitters, WorldSurfacesQueueTheirRangeOrCopyTheirVertexes)
{
    worldVertex_t verts[3] {};
    // Each vertex gets values of its own, so the copy can be traced: the last one has x 3, blue 20
    // and qtangent w 102, and lands at tess.verts[4].
    for (int i = 0; i < 3; ++i) {
        verts[i].xyz[0] = static_cast<float>(i + 1);
        verts[i].st[1] = 0.5f;
        verts[i].lightmap[0] = 0.25f;
        verts[i].color[2] = static_cast<uint8_t>(10 * i);
        verts[i].qtangent[3] = static_cast<int16_t>(100 + i);
    }
    // Out of order on purpose to the checks below: {2, 0, 1} moved past two vertexes is {4, 2, 3},
    // which shows both the offset and the kept order.
    srfTriangle_t triangles[1] = {{{2, 0, 1}}};
    faceSurface_t face {};
    face.surfaceType = SurfaceType::Face;
    gridSurface_t grid {};
    grid.surfaceType = SurfaceType::Grid;
    triSurface_t soup {};
    soup.surfaceType = SurfaceType::Triangles;
    // A generic lambda, because the three surface types are separate structs that merely share
    // these field names.
    auto fill = [&](auto& surface) {
        surface.numTriangles = 1;
        surface.triangles = triangles;
        surface.numVerts = 3;
        surface.verts = verts;
        // Expected back unchanged as the queued offset, so multiDrawOffsets counts in indexes here
        // and not in bytes.
        surface.firstIndex = 30;
        surface.vbo = &worldVBO;
        surface.ibo = &worldIBO;
    };
    fill(face);
    fill(grid);
    fill(soup);
    struct Row {
        const char* name;
        SurfaceType* surface;
        const char* setting;
        bool settingOn;
        bool withBuffers;
        bool queued;
    };
    const Row rows[] = {
        {"a face with buffers", &face.surfaceType, "r_vboFaces", true, true, true},
        {"a grid with buffers", &grid.surfaceType, "r_vboCurves", true, true, true},
        {"a soup with buffers", &soup.surfaceType, "r_vboTriangles", true, true, true},
        {"a face with r_vboFaces 0", &face.surfaceType, "r_vboFaces", false, true, false},
        {"a grid with r_vboCurves 0", &grid.surfaceType, "r_vboCurves", false, true, false},
        {"a soup with r_vboTriangles 0", &soup.surfaceType, "r_vboTriangles", false, true, false},
        {"a soup without buffers", &soup.surfaceType, "r_vboTriangles", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Cvar_Set(row.setting, row.settingOn ? "1" : "0");
        VBO_t* vbo = row.withBuffers ? &worldVBO : nullptr;
        // Only the vertex buffer is taken away; the index buffer stays set, so the row without
        // buffers shows that a null vbo is enough to force the copy.
        face.vbo = grid.vbo = soup.vbo = vbo;
        Begin();
        Tess_Surface(row.surface);
        if (row.queued) {
            ASSERT_EQ(tess.multiDrawPrimitives, 1);
            EXPECT_EQ(tess.multiDrawCounts[0], 3);
            EXPECT_EQ(tess.multiDrawOffsets[0], 30);
            EXPECT_EQ(tess.numVertexes, 0) << "the batch before went to its own draw";
        } else {
            EXPECT_EQ(tess.multiDrawPrimitives, 0);
            EXPECT_EQ(BatchIndexes(), (std::vector<uint32_t> {4, 2, 3}));
            ASSERT_EQ(tess.numVertexes, 5);
            // The copied vertex packs two coordinate pairs into texCoords: st in the first two
            // entries, the lightmap's in the last two. That is why st[1] is read at 1 and
            // lightmap[0] at 2.
            const shaderVertex_t& copied = tess.verts[4];
            EXPECT_EQ(Position(copied), "3 0 0");
            EXPECT_EQ(copied.texCoords[1], 0.5f);
            EXPECT_EQ(copied.texCoords[2], 0.25f);
            EXPECT_EQ(copied.color[2], 20);
            EXPECT_EQ(copied.qtangents[3], 102);
        }
        // Puts the setting back for the rows after it, then empties the batch and unbinds the
        // buffers, so no row depends on the one before.
        Cvar_Set(row.setting, "1");
        Tess_Reset();
        R_BindNullVBO();
        R_BindNullIBO();
    }
}

// A fan gives count - 2 triangles that share the first vertex: four corners make (0, 1, 2) and (0,
// 2, 3), which become {2, 3, 4, 2, 4, 5}. Two vertexes give no triangle but are still appended,
// hence 4 vertexes and no indexes.
TEST_F(Emitters, APolychainIsAFanAndTooFewVerticesAddNothing)
{
    polyVert_t verts[4] {};
    const float corners[4][2] = {{0, 0}, {4, 0}, {4, 2}, {0, 2}};
    for (int i = 0; i < 4; ++i) {
        verts[i].xyz[0] = corners[i][0];
        verts[i].xyz[1] = corners[i][1];
        // Scales the 4 by 2 rectangle to 0 to 1, so s grows along x and t along y. The tangent and
        // binormal expected further down follow from this.
        verts[i].st[0] = corners[i][0] / 4;
        verts[i].st[1] = corners[i][1] / 2;
        verts[i].modulate[1] = static_cast<uint8_t>(i);
    }
    struct Row {
        int count;
        std::vector<uint32_t> indexes;
        int vertexes;
    };
    const Row rows[] = {
        {4, {2, 3, 4, 2, 4, 5}, 6},
        {2, {}, 4},
        // The cgame may send any count; below two there is no polygon, and play goes on.
        {1, {}, 2},
        {0, {}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        Begin();
        // The kind is the struct's first member, stored as an int, so the struct's address can be
        // passed as a SurfaceType pointer. Moving that member would break the dispatch.
        srfPoly_t poly {static_cast<int>(SurfaceType::Poly), 0, 0, row.count, verts};
        EXPECT_NO_THROW(Tess_Surface(reinterpret_cast<SurfaceType*>(&poly)));
        EXPECT_EQ(BatchIndexes(), row.indexes);
        EXPECT_EQ(tess.numVertexes, row.vertexes);
    }

    // A flat polygon mapped along x and y: every vertex has the frame (x, y, normal).
    Begin(false);
    srfPoly_t poly {static_cast<int>(SurfaceType::Poly), 0, 0, 4, verts};
    Tess_Surface(reinterpret_cast<SurfaceType*>(&poly));
    // The corners a, b, c run counterclockwise seen from +z, yet the normal points to -z: it is
    // the direction of (c - a) × (b - a) = (4, 2, 0) × (4, 0, 0) = (0, 0, -8).
    vec3_t tangent = {1, 0, 0}, binormal = {0, 1, 0}, normal = {0, 0, -1};
    int16_t expected[4];
    R_TangentFrameToQtangent(tangent, binormal, normal, expected);
    for (int i = 2; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::vector<int16_t>(tess.verts[i].qtangents, tess.verts[i].qtangents + 4),
            std::vector<int16_t>(expected, expected + 4));
    }
    EXPECT_EQ(tess.verts[5].color[1], 3);
}

// Positions and normals hold the frames one after another, so vertex v of frame f is at 3 * f + v,
// while the texture coordinates are shared by both frames.
TEST_F(Emitters, AModelSurfaceBlendsTwoFramesUnlessTheyAreTheSame)
{
    // One triangle, two frames 10 units apart along x.
    vec3_t positions[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 0, 0}, {11, 0, 0}, {10, 1, 0}};
    vec3_t normals[6] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    vec2_t texCoords[3] = {{0, 0}, {1, 0}, {0, 1}};
    int triangles[1][3] = {{0, 1, 2}};
    mdvSurface_t surface {};
    surface.surfaceType = static_cast<int>(SurfaceType::MDV);
    surface.numVerts = 3;
    surface.positions = positions;
    surface.normals = normals;
    surface.texCoords = texCoords;
    surface.numTriangles = 1;
    surface.triangles = triangles;
    struct Row {
        int frame, oldFrame;
        float backLerp;
        const char* first;
    };
    // backLerp is the old frame's share. For the first vertex, 0.75 * 10 + 0.25 * 0 = 7.5; with
    // equal frames it has no effect, and at 1 only the old frame counts, giving 10.
    const Row rows[] = {
        {1, 0, 0.25f, "7.5 0 0"},
        {1, 1, 0.25f, "10 0 0"},
        {0, 1, 1.0f, "10 0 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first);
        entity.e.frame = row.frame;
        entity.e.oldFrame = row.oldFrame;
        entity.e.backLerp = row.backLerp;
        Begin(false);
        Tess_Surface(reinterpret_cast<SurfaceType*>(&surface));
        EXPECT_EQ(BatchIndexes(), (std::vector<uint32_t> {2, 3, 4}));
        EXPECT_EQ(Position(tess.verts[2]), row.first);
        EXPECT_EQ(tess.verts[4].texCoords[1], 1.0f);
    }
}

TEST_F(Emitters, SpritesFaceTheViewer)
{
    // A bare kind is enough as the surface, because origin, radius and colour come from the
    // current entity.
    SurfaceType kind = SurfaceType::Entity;
    entity.e.reType = 1;
    entity.e.radius = 8;
    for (uint8_t& channel : entity.e.shaderRGBA)
        channel = 255;

    // At the view origin there is no direction to face along.
    Tess_Surface(&kind);
    // Only the two vertexes claimed by Begin remain, so the sprite was dropped.
    EXPECT_EQ(tess.numVertexes, 2);

    // Straight above the viewer the view's up axis gives no left: (1, 0, 0) stands in.
    entity.e.origin[2] = 100;
    Tess_Surface(&kind);
    ASSERT_EQ(tess.numVertexes, 6);
    EXPECT_EQ(BatchIndexes(), (std::vector<uint32_t> {2, 3, 5, 5, 3, 4}));
    // forward (0, 0, 1), left (8, 0, 0), up = forward × left = (0, 8, 0).
    EXPECT_EQ(Position(tess.verts[2]), "8 8 100");
    // Vertex 2 is origin + left + up and vertex 4, the opposite corner, is origin - left - up.
    EXPECT_EQ(Position(tess.verts[4]), "-8 -8 100");
    EXPECT_EQ(tess.verts[2].color[0], 255);

    // A model entity draws nothing here.
    entity.e.reType = 0;
    Tess_Surface(&kind);
    EXPECT_EQ(tess.numVertexes, 6);

    // An autosprite shader is the wrong choice for a sprite, which is drawn all the same.
    entity.e.reType = 1;
    shader.autoSpriteMode = 1;
    const std::string log = CapturedLog([&] { Tess_Surface(&kind); });
    EXPECT_EQ(Renderer::Test::Occurrences(
                  log, "RT_SPRITE entity should NOT configure its shader (surfaces) as autosprite"),
        1);
    // The warning does not stop the sprite: four more vertexes follow the six already there.
    EXPECT_EQ(tess.numVertexes, 10);
}

TEST(FlareFade, HalfUpTo512UnitsAndNoneBeyond1024)
{
    struct Row {
        float depth;
        float fade;
    };
    // Depths are negative because the eye looks down -z. The fade is linear between the limits: at
    // 768, 0.5 * (1024 - 768) / 512 = 0.25. The last row shows that it stops at 0 instead of
    // turning negative.
    const Row rows[] = {{-100, 0.5f}, {-512, 0.5f}, {-768, 0.25f}, {-1024, 0.0f}, {-1025, 0.0f}};
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(Tess_FlareDistanceFade(row.depth), row.fade) << row.depth;
}

TEST_F(Emitters, AnAnimatedMeshOfItsOwnBuffersIsOneDrawAndSetsTheFrames)
{
    // What the batch held is drawn first.
    tess.numIndexes = 3;
    srfVBOMDVMesh_t mesh {};
    mesh.surfaceType = static_cast<int>(SurfaceType::VBOMDVMesh);
    mesh.numIndexes = 36;
    mesh.numVerts = 24;
    mesh.vbo = &worldVBO;
    mesh.ibo = &worldIBO;
    entity.e.frame = 3;
    entity.e.oldFrame = 2;
    entity.e.backLerp = 0.25f;
    Tess_Surface(reinterpret_cast<SurfaceType*>(&mesh));
    // One draw for the batch that held three indexes and one for the mesh.
    EXPECT_EQ(drawnBatches, 2);
    EXPECT_EQ(glState.currentVBO, &worldVBO);
    // The stored factor is the new frame's share, 1 - backLerp = 1 - 0.25.
    EXPECT_EQ(glState.vertexAttribsInterpolation, 0.75f);
    EXPECT_EQ(glState.vertexAttribsNewFrame, 3);
    EXPECT_EQ(glState.vertexAttribsOldFrame, 2);
    // The mesh's 36 indexes must not stay behind, or a later flush would draw them again.
    EXPECT_EQ(tess.numIndexes, 0);
}

} // namespace

namespace {

TEST_F(Emitters, SkinnedMeshesOfTheirOwnBuffersAreOneDrawWithTheirBones)
{
    // A model without joints gets one bone at its internal scale times the skeleton's.
    IQModel_t model {};
    model.internalScale = 0.5f;
    srfIQModel_t iqm {};
    iqm.surfaceType = SurfaceType::IQM;
    iqm.data = &model;
    iqm.first_triangle = 4;
    iqm.num_triangles = 2;
    iqm.vbo = &worldVBO;
    iqm.ibo = &worldIBO;
    entity.e.skeleton.scale = 3.0f;
    Tess_Surface(&iqm.surfaceType);
    // One draw only: the batch held two vertexes but no indexes, so there was nothing to flush
    // first.
    EXPECT_EQ(drawnBatches, 1);
    EXPECT_EQ(tess.numBones, 1);
    // 0.5 * 3 = 1.5, with an identity rotation beside it.
    EXPECT_EQ(tess.bones[0].scale, 1.5f);
    EXPECT_EQ(tess.bones[0].rot[3], 1.0f);

    // An MD5 mesh with the entity's absolute pose: from the bind pose to the skeleton's.
    md5Bone_t bones[2] {};
    bones[1].joint = {{0, 0, 0, 1}, {1, 0, 0}, 1.0f};
    md5Model_t md5 {};
    md5.bones = bones;
    md5.numBones = 2;
    md5.internalScale = 0.5f;
    srfVBOMD5Mesh_t mesh {};
    mesh.surfaceType = SurfaceType::VBOMD5Mesh;
    mesh.md5Model = &md5;
    // The mesh uses one bone: its slot 0 stands for the model's bone 1. So tess gets a single
    // bone, taken from index 1 of both the bind pose and the skeleton.
    mesh.numBoneRemap = 1;
    mesh.boneRemapInverse[0] = 1;
    mesh.numIndexes = 6;
    mesh.numVerts = 4;
    mesh.vbo = &worldVBO;
    mesh.ibo = &worldIBO;
    entity.e.skeleton.type = kSkeletonAbsolute;
    entity.e.skeleton.numBones = 2;
    entity.e.skeleton.bones[1].t = {{0, 0, 0, 1}, {0, 2, 0}, 1.0f};
    // The IQM draw above was counted too, so the counter starts over. The three indexes set below
    // make the held batch worth a draw of its own.
    drawnBatches = 0;
    Begin();
    tess.numIndexes = 3;
    Tess_Surface(&mesh.surfaceType);
    EXPECT_EQ(drawnBatches, 2) << "the batch before, then the mesh";
    EXPECT_EQ(tess.numBones, 1);
    // Undoing the bind position and applying the pose gives (0, 2, 0) - (1, 0, 0) = (-1, 2, 0).
    // The factor 1.5, from the skeleton scale of 3 still set above, appears in the bone's scale
    // and not in its translation.
    EXPECT_EQ(std::vector<float>(tess.bones[0].trans, tess.bones[0].trans + 3), (std::vector<float> {-1, 2, 0}));
    EXPECT_EQ(tess.bones[0].scale, 1.5f);

    // Without a pose of its own the bones stand still at the skeleton's scale.
    entity.e.skeleton.type = 0;
    Begin(false);
    Tess_Surface(&mesh.surfaceType);
    EXPECT_EQ(std::vector<float>(tess.bones[0].trans, tess.bones[0].trans + 3), (std::vector<float> {0, 0, 0}));
    EXPECT_EQ(tess.bones[0].scale, 1.5f);
}

// The bone count comes from the cgame: a skeleton with fewer bones than the model has joints
// draws the bind pose, and no bone past its count is read.
TEST_F(Emitters, ASkeletonShortOfTheModelsJointsDrawsTheBindPose)
{
    transform_t joints[2] = {{{0, 0, 0, 1}, {1, 0, 0}, 1.0f}, {{0, 0, 0, 1}, {0, 1, 0}, 1.0f}};
    IQModel_t model {};
    model.internalScale = 1.0f;
    model.num_joints = 2;
    model.joints = joints;
    srfIQModel_t iqm {};
    iqm.surfaceType = SurfaceType::IQM;
    iqm.data = &model;
    iqm.num_triangles = 1;
    iqm.vbo = &worldVBO;
    iqm.ibo = &worldIBO;
    entity.e.skeleton.type = kSkeletonAbsolute;
    entity.e.skeleton.scale = 1.0f;
    // Fills the bones beyond numBones as well, so a read past the count would show up as a z of 9
    // instead of 0.
    for (refBone_t& bone : entity.e.skeleton.bones)
        bone.t = {{0, 0, 0, 1}, {0, 0, 9}, 1.0f};
    struct Row {
        int numBones;
        float secondZ; // the second bone's translation along z
    };
    // Posed: from the bind pose (0, 1, 0) to (0, 0, 9): (0, -1, 9). Short: no movement.
    const Row rows[] = {{2, 9.0f}, {1, 0.0f}, {0, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.numBones);
        entity.e.skeleton.numBones = static_cast<uint16_t>(row.numBones);
        Begin(false);
        Tess_Surface(&iqm.surfaceType);
        // Two bones in every row: the count follows the model's joints, not the skeleton's.
        ASSERT_EQ(tess.numBones, 2);
        EXPECT_EQ(tess.bones[1].trans[2], row.secondZ);
        EXPECT_EQ(tess.bones[1].trans[1], row.numBones == 2 ? -1.0f : 0.0f);
    }
}

// assimp's cube skinned here against numpy's skinning of the same text: the bind pose at the
// skeleton's scale, and a pose of each joint of its own.
TEST_F(Emitters, AnMD5MeshSkinnedHereMatchesNumpysSkinningOfTheFile)
{
    // Set up before the parser runs and shut down after the last use of the parsed model.
    Hunk_Init(64);
    std::ifstream file(Renderer::Test::kSimpleCubePath);
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    md5Model_t md5 {};
    const char* cursor = text.c_str();
    // Both calls advance the same cursor, so the version has to be read first; && guarantees that
    // order.
    ASSERT_TRUE(R_ParseMD5Version(&cursor, "cube") && R_ParseMD5(md5, &cursor, "cube"));
    ASSERT_EQ(md5.numSurfaces, 1);
    ASSERT_EQ(md5.numBones, 3);
    md5Surface_t& mesh = md5.surfaces[0];
    // The emitter receives only the surface, so this link is set by hand to lead it back to the
    // model.
    mesh.model = &md5;

    struct Row {
        const char* name;
        int skeletonType;
        float skeletonScale;
        std::vector<transform_t> pose; // absolute, per joint
        float numpyScale;               // of numpy's positions
    };
    // Sine and cosine of 45 degrees, so (0, 0, half, half) is a quarter turn about z. The second
    // joint's (0.5, 0, 0, sqrt(0.75)) is 60 degrees about x, as sin 30° is 0.5.
    const float half = std::sqrt(0.5f);
    const Row rows[] = {
        {"bind pose at the skeleton's scale", 0, 2.0f, {}, 2.0f},
        {"posed", kSkeletonAbsolute, 1.0f,
            {{{0, 0, half, half}, {10, 0, 0}, 1}, {{0.5f, 0, 0, std::sqrt(0.75f)}, {0, 5, 0}, 1},
                {{0, 0, 0, 1}, {0, 0, 7}, 1}},
            1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        entity.e.skeleton.type = row.skeletonType;
        entity.e.skeleton.scale = row.skeletonScale;
        // Zero for the bind pose row, whose pose is empty, and three for the posed one.
        entity.e.skeleton.numBones = static_cast<uint16_t>(row.pose.size());
        std::vector<std::string> words = {Renderer::Test::kSimpleCubePath};
        for (size_t j = 0; j < row.pose.size(); ++j) {
            entity.e.skeleton.bones[j].t = row.pose[j];
            const transform_t& t = row.pose[j];
            char word[160];
            // Nine significant digits carry a float through text unchanged. The joint's scale is
            // not passed on, so poses in the table must keep it at 1; the skeleton's scale is
            // applied to the result through numpyScale.
            std::snprintf(word, sizeof(word), "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g", t.rot[0], t.rot[1], t.rot[2],
                t.rot[3], t.trans[0], t.trans[1], t.trans[2]);
            words.push_back(word);
        }
        // Debian's python3, which has numpy.
        std::istringstream numpy(RunPythonTool(
            VEXMOR_SOURCE_DIR "/src/engine/renderer/model/testdata/md5_skin.py", words, "", "/usr/bin/python3"));

        Begin(false);
        Tess_Surface(&mesh.surfaceType);
        ASSERT_EQ(tess.numVertexes, 2 + mesh.numVerts);
        ASSERT_EQ(tess.numIndexes, 3 * mesh.numTriangles);
        EXPECT_EQ(tess.indexes[0], 2u + static_cast<uint32_t>(mesh.triangles[0][0]));
        // Within 1e-4 of the cube's extent of 64.
        for (int i = 0; i < mesh.numVerts; ++i) {
            float expected[3] = {};
            // Stops at output that is too short or not a number, rather than comparing with the
            // zeros in expected.
            ASSERT_TRUE(numpy >> expected[0] >> expected[1] >> expected[2]) << i;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(tess.verts[2 + i].xyz[k], row.numpyScale * expected[k], 64e-4f) << i << ' ' << k;
        }
        // The packed tangent frames, the bind pose's from the file's triangles turned by the
        // joints, within 2 of numpy's packing; the sign of w (the handedness) exactly.
        std::istringstream frames(RunPythonTool(
            VEXMOR_SOURCE_DIR "/src/engine/renderer/model/testdata/md5_frames.py", words, "", "/usr/bin/python3"));
        for (int i = 0; i < mesh.numVerts; ++i) {
            int expected[4] = {};
            ASSERT_TRUE(frames >> expected[0] >> expected[1] >> expected[2] >> expected[3]) << i;
            const int16_t* packed = tess.verts[2 + i].qtangents;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(packed[k], expected[k], 2) << i << ' ' << k;
            // Checked apart from the tolerance, because 1 and -1 are within 2 of each other yet
            // mean opposite handedness.
            EXPECT_EQ(packed[3] < 0, expected[3] < 0) << i;
        }
    }
    Hunk_Shutdown();
}

} // namespace
