/*
 * Tests the MD5 load against a started renderer with a GL context, reading the finished buffers
 * back from GL to compare them with the parsed mesh. The first tests call R_LoadMD5 directly
 * through the fixture's Load, which isolates the loader from the registration around it. The later
 * ones go through RE_RegisterModel, with file contents served from memory and the reads recorded,
 * to check caching, the fallback to other files and the state left by failures. The last one
 * follows a loaded model into animation, where its bones serve as tags.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelQueries.h"
#include "engine/renderer/model/ModelRegistration.h"
#include "engine/renderer/model/ModelTags.h"
#include "engine/renderer/model/Orientation.h"
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/Skeleton.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/MD5Fixtures.h"
#include "engine/renderer/testing/ScriptPak.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/view/QTangent.h"
#include "engine/sys/GLimp.h"

namespace {

using Renderer::Test::MD5Fixture;
using Renderer::Test::ReadGLAttribute;
using Renderer::Test::ReadGLBuffer;

// Starts the renderer with model files served from Renderer::Test::ModelFiles(), so a test decides
// what a registration finds by filling that map. Load passes its text straight to R_LoadMD5 and
// needs no served file.
class MD5Load : public Renderer::Test::StartedRenderer {
protected:
    MD5Load()
        : Renderer::Test::StartedRenderer({.models = Renderer::Test::Models::Served})
    {
    }

    // Loads the text into a new model of the table.
    model_t* Load(const std::string& text, const char* name, bool& loaded, std::string& log)
    {
        // Allocates a new entry on each call, so a test can load several texts without one result
        // covering another. The log is captured during the load alone, and a drop would pass
        // through to the caller.
        model_t* mod = R_AllocModel(name);
        log = CapturedLog([&] { loaded = R_LoadMD5(mod, text.c_str(), name); });
        return mod;
    }
};

// Checks the record, the bone remap and the index buffer of a mesh that fits into one pass, so
// nothing may be reordered or cut.
TEST_F(MD5Load, TheRealCubeBecomesOneSurfaceOfItsTrianglesInFileOrder)
{
    const std::string text = Renderer::Test::SimpleCubeText();
    bool loaded = false;
    std::string log;
    model_t* mod = Load(text, "models/cube.md5mesh", loaded, log);
    ASSERT_TRUE(loaded) << log;
    EXPECT_EQ(mod->type, MOD_MD5);
    // The size counts the md5Model_t record alone, not the bones, meshes or buffers that hang from
    // it.
    EXPECT_EQ(mod->dataSize, static_cast<int>(sizeof(md5Model_t)));
    const md5Model_t* md5 = mod->md5;
    ASSERT_NE(md5, nullptr);
    EXPECT_EQ(md5->numBones, 3);
    // An empty shader name gives the default shader.
    EXPECT_EQ(md5->surfaces[0].shaderIndex, 0);
    ASSERT_EQ(md5->numVBOSurfaces, 1);
    const srfVBOMD5Mesh_t* gpu = md5->vboSurfaces[0];
    EXPECT_EQ(gpu->surfaceType, SurfaceType::VBOMD5Mesh);
    EXPECT_EQ(gpu->md5Model, md5);
    EXPECT_EQ(gpu->shader, R_GetShaderByHandle(0));
    EXPECT_EQ(gpu->skinIndex, 0);
    EXPECT_EQ(gpu->numVerts, 24u);
    ASSERT_EQ(gpu->numIndexes, 36u);
    // The cube uses bones 1 and 2 only.
    ASSERT_EQ(gpu->numBoneRemap, 2);
    // The two tables must undo each other: slot 0 holds bone 1, and bone 1 maps back to slot 0.
    // Bone 0 takes no slot.
    EXPECT_EQ(gpu->boneRemapInverse[0], 1);
    EXPECT_EQ(gpu->boneRemapInverse[1], 2);
    EXPECT_EQ(gpu->boneRemap[1], 0);
    EXPECT_EQ(gpu->boneRemap[2], 1);
    EXPECT_STREQ(gpu->vbo->name, "MD5 surface VBO models/cube.md5mesh 0");
    EXPECT_STREQ(gpu->ibo->name, "MD5 surface IBO models/cube.md5mesh 0");

    // The expected indexes are the parsed triangles laid end to end, three to a triangle, which
    // gives the 36 checked above for 12 triangles.
    std::vector<uint32_t> expected;
    for (int i = 0; i < md5->surfaces[0].numTriangles; ++i)
        for (int32_t index : md5->surfaces[0].triangles[i])
            expected.push_back(static_cast<uint32_t>(index));
    EXPECT_EQ(ReadGLBuffer<uint32_t>(GL_ELEMENT_ARRAY_BUFFER, gpu->ibo->indexesVBO), expected);
    // Fixed values for the first and last index, because the comparison above takes its
    // expectation from the parsed mesh and would not notice triangles that were read wrongly.
    EXPECT_EQ(expected[0], 2u);
    EXPECT_EQ(expected[35], 23u);
}

// Reads each attribute back from GL and compares it with the same conversion done here on the
// parsed vertices, so both the storage format and the values are covered.
TEST_F(MD5Load, TheVertexBufferHoldsFactorsPositionsFramesCoordinatesAndNoColour)
{
    bool loaded = false;
    std::string log;
    model_t* mod = Load(MD5Fixture("bone_factor"), "f", loaded, log);
    ASSERT_TRUE(loaded) << log;
    const md5Model_t* md5 = mod->md5;
    ASSERT_EQ(md5->numVBOSurfaces, 1);
    const md5Surface_t& surface = md5->surfaces[0];
    const VBO_t* vbo = md5->vboSurfaces[0]->vbo;
    ASSERT_EQ(vbo->vertexesNum, 3u);
    EXPECT_EQ(vbo->attribs[ATTR_INDEX_BONE_FACTORS].componentType, static_cast<GLenum>(GL_UNSIGNED_SHORT));
    // The factors are packed integers that the shader must receive unchanged, whereas the
    // positions are fractions scaled to the range of a short.
    EXPECT_FALSE(vbo->attribs[ATTR_INDEX_BONE_FACTORS].normalize);
    EXPECT_EQ(vbo->attribs[ATTR_INDEX_POSITION].componentType, static_cast<GLenum>(GL_SHORT));
    EXPECT_TRUE(vbo->attribs[ATTR_INDEX_POSITION].normalize);
    EXPECT_EQ(vbo->attribs[ATTR_INDEX_TEXCOORD].componentType, static_cast<GLenum>(GL_HALF_FLOAT));

    // Four values for each of three vertices: the first two vertices use one factor and the third
    // uses two. Unused places must be zero.
    EXPECT_EQ(ReadGLAttribute<uint16_t>(vbo, ATTR_INDEX_BONE_FACTORS),
        (std::vector<uint16_t> { 0xff00, 0, 0, 0, 0xff01, 0, 0, 0, 0x8002, 0x8000, 0, 0 }));
    std::vector<int16_t> positions, qtangents;
    std::vector<uint16_t> texCoords;
    for (int i = 0; i < 3; ++i) {
        const md5Vertex_t& vertex = surface.verts[i];
        // A normalized short stores a value times 32767, rounded: 1.0 becomes 32767, and 0.5 gives
        // 16383.5, which rounds to 16384 under the default rounding to even.
        for (int axis = 0; axis < 3; ++axis)
            positions.push_back(static_cast<int16_t>(std::nearbyint(vertex.position[axis] * 32767.0f)));
        int16_t q[4];
        R_TangentFrameToQtangent(vertex.tangent, vertex.binormal, vertex.normal, q);
        qtangents.insert(qtangents.end(), q, q + 4);
        for (float st : vertex.texCoords)
            texCoords.push_back(R_FloatToHalf(st));
    }
    EXPECT_EQ(ReadGLAttribute<int16_t>(vbo, ATTR_INDEX_POSITION), positions);
    EXPECT_EQ(ReadGLAttribute<int16_t>(vbo, ATTR_INDEX_QTANGENT), qtangents);
    EXPECT_EQ(ReadGLAttribute<uint16_t>(vbo, ATTR_INDEX_TEXCOORD), texCoords);
    // Three vertices of four colour bytes give twelve zeros, although the loader supplies just one
    // set of four.
    EXPECT_EQ(ReadGLAttribute<uint8_t>(vbo, ATTR_INDEX_COLOR), std::vector<uint8_t>(12, 0));
}

// With room for four bones per pass, one mesh must become three surfaces that share its vertices
// and divide its triangles between them.
TEST_F(MD5Load, TheGPUBoneLimitCutsMeshesIntoNumberedSurfaces)
{
    // Must be set before Load, since R_LoadMD5 reads the limit when it splits the meshes.
    GLimp_Config2().maxVertexSkinningBones = 4;
    bool loaded = false;
    std::string log;
    model_t* mod = Load(MD5Fixture("split8"), "s", loaded, log);
    ASSERT_TRUE(loaded) << log;
    const md5Model_t* md5 = mod->md5;
    ASSERT_EQ(md5->numVBOSurfaces, 3);
    // The mesh triangles expected in each pass. Triangle 3 joins triangle 0 ahead of 1 and 2, so
    // passes are not plain runs of the file order. The -1 fills the row of the pass that has a
    // single triangle.
    const int triangles[3][2] = { { 0, 3 }, { 1, 2 }, { 4, -1 } };
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const srfVBOMD5Mesh_t* gpu = md5->vboSurfaces[s];
        EXPECT_LE(gpu->numBoneRemap, 4);
        // Each pass keeps all 15 vertices of the mesh, even the last one, whose single triangle
        // uses at most three of them.
        EXPECT_EQ(gpu->numVerts, 15u);
        EXPECT_STREQ(gpu->ibo->name, ("MD5 surface IBO s " + std::to_string(s)).c_str());
        // The indexes are expected just as they stand in the mesh, without renumbering for the
        // pass.
        std::vector<uint32_t> expected;
        for (int t : triangles[s])
            if (t >= 0)
                for (int32_t index : md5->surfaces[0].triangles[t])
                    expected.push_back(static_cast<uint32_t>(index));
        EXPECT_EQ(ReadGLBuffer<uint32_t>(GL_ELEMENT_ARRAY_BUFFER, gpu->ibo->indexesVBO), expected);
    }
}

// Covers the three ways a load can end badly: before the type is set, by a warning after it, and
// by a drop.
TEST_F(MD5Load, FailuresAfterTheVersionLeaveAnMD5ModelAndDropsABadOne)
{
    // Starts as true so that the false checked below must have come from the load.
    bool loaded = true;
    std::string log;
    model_t* wrongVersion = Load(MD5Fixture("version11"), "v", loaded, log);
    EXPECT_FALSE(loaded);
    // A refused version returns before the model is touched, so the type and the size are still
    // those of a new entry.
    EXPECT_EQ(wrongVersion->type, MOD_BAD);
    EXPECT_EQ(wrongVersion->dataSize, 0);

    model_t* noMeshes = Load(MD5Fixture("nomeshes"), "n", loaded, log);
    EXPECT_FALSE(loaded);
    // Here the version was accepted, so the type is already MOD_MD5 when the missing meshes fail
    // the load. Undoing that is left to the registration, which a later test checks.
    EXPECT_EQ(noMeshes->type, MOD_MD5);
    EXPECT_NE(log.find("R_LoadMD5: 'n' has no surfaces"), std::string::npos) << log;

    // A drop leaves no model that a later registration could take for a loaded one.
    model_t* dropped = R_AllocModel("d");
    const std::string text = MD5Fixture("weights5");
    // The helper returns the drop's message, so an empty string would mean that nothing was
    // dropped. The type is checked afterwards to show that the catch block ran before the error
    // went on.
    EXPECT_NE(Sys::detail::DropMessage([&] { (void)R_LoadMD5(dropped, text.c_str(), "d"); }), "");
    EXPECT_EQ(dropped->type, MOD_BAD);
}

// The list must hold the default animation although this test has registered none, which is why
// the total is 1.
TEST_F(MD5Load, ListAnimationsRightAfterStartShowsTheDefaultEntry)
{
    std::string log = CapturedLog([] { Cmd::ExecuteCommand("listAnimations"); });
    EXPECT_TRUE(LinesInOrder(log, { "'<default animation>'", "       1 : Total animations" }));
}

// Follows three registrations through the table: one that loads, ones that fail and fall back to
// other names, and one that drops. The recorded reads show which files were asked for and in what
// order.
TEST_F(MD5Load, RegistrationLoadsAnMD5MeshOnceAndSendsOtherContentsToTheMD3Search)
{
    auto& served = Renderer::Test::ModelFiles();
    served.files["models/cube.md5mesh"] = Renderer::Test::SimpleCubeText();
    const int cube = RE_RegisterModel("models/cube.md5mesh");
    ASSERT_NE(cube, 0);
    const model_t& mod = *R_GetModelByHandle(cube);
    EXPECT_EQ(mod.type, MOD_MD5);
    ASSERT_NE(mod.md5, nullptr);
    EXPECT_EQ(mod.md5->numBones, 3);
    EXPECT_EQ(mod.dataSize, static_cast<int>(sizeof(md5Model_t)));
    EXPECT_EQ(served.reads, std::vector<std::string> { "models/cube.md5mesh" });
    // The same name gives the same handle, and the read count stays at 1, so the file is not
    // loaded a second time.
    EXPECT_EQ(RE_RegisterModel("models/cube.md5mesh"), cube);
    EXPECT_EQ(served.reads.size(), 1u);

    // An empty file and an MD5 mesh that fails after its version both go on to the MD3
    // search, and what the MD5 load left does not stay behind.
    served.files["models/x.md5mesh"] = "";
    served.files["models/n.md5mesh"] = MD5Fixture("nomeshes");
    for (const char* name : { "models/x", "models/n" }) {
        SCOPED_TRACE(name);
        const std::string mesh = std::string(name) + ".md5mesh";
        // Cleared for each name so that the list compared below holds the reads of this
        // registration alone.
        served.reads.clear();
        EXPECT_EQ(RE_RegisterModel(mesh.c_str()), 0);
        const std::string base = name;
        // After the mesh itself the search asks for levels 3, 2 and 1 in falling order, and then
        // for the full name with its last character replaced by 3, which turns .md5mesh into
        // .md5mes3.
        EXPECT_EQ(served.reads,
            (std::vector<std::string> { mesh, base + "_3.md3", base + "_2.md3", base + "_1.md3", base + ".md5mes3" }));
        // A failed registration returns 0 and gives no handle to its entry, so the entry is taken
        // from the end of the table, where the newest one stands.
        const model_t& failed = *R_ModelTable().models[R_ModelTable().numModels - 1];
        EXPECT_EQ(failed.type, MOD_BAD);
        // For the mesh without surfaces the loader had already set the md5 pointer and the size,
        // so both must have been cleared before the entry was marked bad.
        EXPECT_EQ(failed.md5, nullptr);
        EXPECT_EQ(failed.dataSize, 0);
    }

    // A drop while reading leaves a bad entry that later registrations never load again.
    served.files["models/p.md5mesh"] = MD5Fixture("parent_equal_count");
    EXPECT_NE(Sys::detail::DropMessage([] { (void)RE_RegisterModel("models/p.md5mesh"); }), "");
    // Cleared after the drop so that a read by the second registration would show up.
    served.reads.clear();
    EXPECT_EQ(RE_RegisterModel("models/p.md5mesh"), 0);
    EXPECT_TRUE(served.reads.empty());
}

// Takes a registered cube through an animation and an entity to R_LerpTag, and compares the tag
// with the pose of the bone computed by hand.
TEST_F(MD5Load, BonesServeAsTagsWithTheSkeletonsScaleAndTheModelKeepsItsBounds)
{
    Renderer::Test::ModelFiles().files["models/cube.md5mesh"] = Renderer::Test::SimpleCubeText();
    const int cube = RE_RegisterModel("models/cube.md5mesh");
    ASSERT_NE(cube, 0);
    const md5Model_t& md5 = *R_GetModelByHandle(cube)->md5;

    // Names match whatever their case, but must match in full: "joint" does not find "joint1". An
    // unknown or empty name gives -1.
    const struct {
        const char* name;
        int bone;
    } bones[] = { { "origin", 0 }, { "root", 1 }, { "joint1", 2 }, { "JOINT1", 2 }, { "Joint1", 2 }, { "joint", -1 }, { "", -1 } };
    for (const auto& row : bones) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(R_BoneIndex(cube, row.name), row.bone);
    }

    vec3_t mins, maxs;
    R_ModelBounds(cube, mins, maxs);
    for (int i = 0; i < 3; ++i) {
        // The bounds keep the units of the file, about -32 to 32, although the vertex positions
        // themselves have been scaled down.
        EXPECT_EQ(mins[i], md5.bounds[0][i]);
        EXPECT_EQ(maxs[i], md5.bounds[1][i]);
        EXPECT_NEAR(mins[i], -32.0f, 1e-3f);
        EXPECT_NEAR(maxs[i], 32.0f, 1e-3f);
    }

    // The animation comes from a pak made for this test, which must stay in scope while it is
    // registered.
    const Renderer::Test::ScriptPak pak({ { "walk.md5anim", MD5Fixture("anim3") } });
    ASSERT_TRUE(pak.Made());
    const int walk = RE_RegisterAnimation("walk.md5anim");
    auto entity = std::make_unique<refEntity_t>();
    entity->modelHandle = cube;
    refSkeleton_t& skel = entity->skeleton;
    ASSERT_TRUE(RE_BuildSkeleton(&skel, walk, 1, 2, 0.25f, false));
    ASSERT_TRUE(RE_CheckSkeleton(&skel, cube, walk));
    // A scale other than 1 shows whether the tag applies it: the origin must double while the axes
    // keep unit length.
    skel.scale = 2.0f;

    orientation_t tag;
    // The result is the index of the bone found, and the upper case name checks that tags ignore
    // case as well.
    ASSERT_EQ(R_LerpTag(&tag, entity.get(), "JOINT1", 0), 2);
    const transform_t& pose = skel.bones[2].t;
    // The pose is read after the skeleton is built and serves as the independent source for the
    // expected axes and origin.
    const float x = pose.rot[0], y = pose.rot[1], z = pose.rot[2], w = pose.rot[3];
    // The rotated unit vectors, then the tag's order: third, first, second.
    const float rotated[3][3] = { { 1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y) },
        { 2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x) },
        { 2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y) } };
    // Tag axis 0 is compared with the rotated third unit vector, axis 1 with the first and axis 2
    // with the second.
    const int order[3] = { 2, 0, 1 };
    for (int k = 0; k < 3; ++k) {
        const float* axis = rotated[order[k]];
        // The expected axis is brought to unit length, since an interpolated rotation may not be
        // exactly of length 1.
        const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(tag.axis[k][i], axis[i] / length, 1e-5f) << k << i;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(tag.origin[i], 2.0f * pose.trans[i]);

    // No tag: the root bone, an unknown name, a bone the skeleton lacks, and a bone count
    // from the game module above what a skeleton holds. The output stays as it was.
    const struct {
        const char* name;
        int numBones;
    } refused[] = { { "origin", 3 }, { "nothing", 3 }, { "joint1", 2 }, { "joint1", 300 } };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name + std::string(" ") + std::to_string(row.numBones));
        // Overwrites the count in the built skeleton. With 2 bones the index 2 of joint1 is just
        // out of range, and 300 still fits the 16-bit field.
        skel.numBones = static_cast<uint16_t>(row.numBones);
        // Fills the tag with a known pattern before the call, so a write by a refused lookup would
        // show in the byte comparison.
        std::memset(&tag, 0x7f, sizeof tag);
        EXPECT_EQ(R_LerpTag(&tag, entity.get(), row.name, 0), -1);
        orientation_t untouched;
        std::memset(&untouched, 0x7f, sizeof untouched);
        EXPECT_EQ(std::memcmp(&tag, &untouched, sizeof tag), 0);
    }
}

} // namespace
