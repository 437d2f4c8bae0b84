/*
 * Runs fixture texts through the MD5 parser and the pass cutter and checks the values, the
 * messages and what is left out. Each test turns a text into a Parsed record through Parse, which
 * keeps the log and any drop message beside the model. The later tests hand surface 0 to
 * R_SplitMD5Surface, and one goes on to R_MD5BoneFactors with the palette a pass built. The hunk
 * is set up before each test and shut down afterwards, so a parsed model must not outlive its
 * test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/MD5Parse.h"
#include "engine/renderer/model/MD5Split.h"
#include "engine/renderer/testing/MD5Fixtures.h"

namespace {

using Renderer::Test::MD5Fixture;
using Sys::detail::DropMessage;

// What one parse left behind. ok is false both after a warning return and after a drop, so log and
// drop tell the two apart.
struct Parsed {
    bool ok = false;
    std::string log;
    std::string drop;
    md5Model_t md5 {};
};

// The version row must be read first, as R_ParseMD5 goes on from where the cursor then stands. A
// drop leaves the inner lambda before ok is assigned, so ok keeps its false.
Parsed Parse(const std::string& text, const char* name = "m")
{
    Parsed parsed;
    parsed.log = CapturedLog([&] {
        parsed.drop = DropMessage([&] {
            const char* cursor = text.c_str();
            parsed.ok = R_ParseMD5Version(&cursor, name) && R_ParseMD5(parsed.md5, &cursor, name);
        });
    });
    // Returning the one named local lets the compiler build it in the caller's variable; the
    // surface.model check in the cube test relies on that address staying the same.
    return parsed;
}

// The fault tables repeat one warning text faster than the spam suppression lets through.
class MD5Parse : public testing::Test {
protected:
    void SetUp() override
    {
        // Loads take their arrays from the hunk, so it must exist before the first Parse; tests
        // that parse several texts let them pile up on it.
        Hunk_Init(64);
        Cvar::SetValue("logs.suppression.enabled", "off");
    }
    void TearDown() override
    {
        Cvar::SetValue("logs.suppression.enabled", "on");
        Hunk_Shutdown();
    }
};

TEST_F(MD5Parse, TheRealCubeHasItsBonesBoundsAndTrianglesInFileOrder)
{
    const std::string text = Renderer::Test::SimpleCubeText();
    ASSERT_FALSE(text.empty());
    Parsed parsed = Parse(text);
    ASSERT_TRUE(parsed.ok) << parsed.log << parsed.drop;
    const md5Model_t& md5 = parsed.md5;
    ASSERT_EQ(md5.numBones, 3);
    const char* names[] = { "origin", "root", "joint1" };
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(md5.bones[i].name, names[i]);
        EXPECT_EQ(md5.bones[i].parentIndex, i - 1);
        EXPECT_EQ(md5.bones[i].joint.scale, 1.0f);
    }
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(md5.bounds[0][axis], -32.0f, 1e-3f);
        EXPECT_NEAR(md5.bounds[1][axis], 32.0f, 1e-3f);
    }
    // Bounds stay in model units while positions are divided by this scale: the cube reaches 32 on
    // each axis, so a coordinate of 32 is stored as 1.
    EXPECT_NEAR(md5.internalScale, 32.0f, 1e-3f);

    ASSERT_EQ(md5.numSurfaces, 1);
    const md5Surface_t& surface = md5.surfaces[0];
    EXPECT_EQ(surface.surfaceType, SurfaceType::MD5);
    EXPECT_STREQ(surface.shader, "");
    EXPECT_EQ(surface.model, &parsed.md5);
    ASSERT_EQ(surface.numVerts, 24);
    EXPECT_EQ(surface.numWeights, 16);
    ASSERT_EQ(surface.numTriangles, 12);
    const int32_t first[3] = { 2, 1, 0 }, last[3] = { 22, 20, 23 };
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(surface.triangles[0][k], first[k]);
        EXPECT_EQ(surface.triangles[11][k], last[k]);
    }
    for (int i = 0; i < surface.numVerts; ++i) {
        const md5Vertex_t& vertex = surface.verts[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(vertex.numWeights, 2u);
        // The fourth component is 1 for a position and 0 for a normal, so a 4×4 matrix applies its
        // translation to the one and not to the other.
        EXPECT_EQ(vertex.position[3], 1.0f);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_LE(std::abs(vertex.position[axis]), 1.0f);
        EXPECT_NEAR(vertex.normal[0] * vertex.normal[0] + vertex.normal[1] * vertex.normal[1] + vertex.normal[2] * vertex.normal[2], 1.0f, 1e-4f);
        EXPECT_EQ(vertex.normal[3], 0.0f);
        EXPECT_EQ(vertex.boneIndexes[2], 0u);
        EXPECT_EQ(vertex.boneWeights[3], 0.0f);
    }
    // vert 0 ( 0.1875 -0.25 ) 0 2: weights 0 and 1, on bones 1 and 2.
    EXPECT_EQ(surface.verts[0].texCoords[0], 0.1875f);
    EXPECT_EQ(surface.verts[0].texCoords[1], -0.25f);
    EXPECT_EQ(surface.verts[0].boneIndexes[0], 1u);
    EXPECT_EQ(surface.verts[0].boneIndexes[1], 2u);
    EXPECT_FLOAT_EQ(surface.verts[0].boneWeights[0], 0.7386021614f);
}

TEST_F(MD5Parse, JointsKeepRootsWideParentsAndClampTheirRotations)
{
    Parsed chain = Parse(MD5Fixture("chain3"));
    ASSERT_TRUE(chain.ok) << chain.log;
    EXPECT_EQ(chain.md5.bones[0].parentIndex, -1);
    // MD5QuatW takes the negative root, so w is -1 when x, y and z are 0.
    EXPECT_EQ(chain.md5.bones[2].rotation[3], -1.0f);
    EXPECT_EQ(chain.md5.bones[2].joint.trans[2], 10.0f);

    // 0.6² + 0.6² + 0.5300001² is just above 1.
    Parsed above = Parse(MD5Fixture("rotation_above_one"));
    ASSERT_TRUE(above.ok) << above.log;
    // A sum above 1 leaves no real root to take, so w is set to 0, in the bone and in its joint
    // alike.
    EXPECT_EQ(above.md5.bones[1].rotation[3], 0.0f);
    EXPECT_EQ(above.md5.bones[1].joint.rot[3], 0.0f);

    Parsed wide = Parse(MD5Fixture("chain130"));
    ASSERT_TRUE(wide.ok) << wide.log;
    // With this many joints the parent index outgrows a signed byte: joint 129 has parent 128,
    // which would wrap to -128.
    ASSERT_EQ(wide.md5.numBones, 130);
    for (int i = 1; i < 130; ++i)
        EXPECT_EQ(wide.md5.bones[i].parentIndex, i - 1);
}

TEST_F(MD5Parse, EachFaultWarnsOrDropsWithItsText)
{
    // Exactly one of warning and drop is set, and a null warning is what sends a row to the drop
    // check. In rows with a token, the parse is expected to fail at that word, with 'bogus' found
    // in its place.
    struct Case {
        const char* fixture;
        const char* token;
        const char* warning; // or null
        const char* drop; // or null
    };
    // Where a limit exists the bad value sits just past it: 257 joints against 256, parent index 3
    // with 3 bones (0 to 2 are valid), and -2 below the -1 that marks a root.
    const Case cases[] = {
        { "version11", "", "R_LoadMD5: m has wrong version (11 should be 10)", nullptr },
        { "nojoints", "", "R_LoadMD5: 'm' has no bones", nullptr },
        { "joints257", "", "R_LoadMD5: 'm' has more than 256 bones (257)", nullptr },
        { "nomeshes", "", "R_LoadMD5: 'm' has no surfaces", nullptr },
        { "parent_equal_count", "", nullptr, "R_LoadMD5: 'm' has bone 'joint1' with bad parent index 3 while numBones is 3" },
        { "parent_minus2", "", nullptr, "R_LoadMD5: 'm' has bone 'root' with bad parent index -2 while numBones is 3" },
        { "weights5", "", nullptr, "R_LoadMD5: vertex 0 requires more than 4 weights on surface (0) in model 'm'" },
        { "verts10001", "", nullptr, "R_LoadMD5: 'm' has more than 10000 verts on a surface (10001)" },
        { "tris20001", "", nullptr, "R_LoadMD5: 'm' has more than 20000 triangles on a surface (20001)" },
        { "tri_index_past_verts", "", "R_LoadMD5: triangle 0 has vertex index 3 while numVerts is 3 on surface (0) in model 'm'", nullptr },
        { "weights_past_list", "", "R_LoadMD5: vertex 2 uses weights 2 to 3 while numWeights is 3 on surface (0) in model 'm'", nullptr },
        { "weight_bone_past_joints", "", "R_LoadMD5: weight 2 has bad bone index 3 while numBones is 3 on surface (0) in model 'm'", nullptr },
        { "chain3", "numJoints", "R_LoadMD5: expected 'numJoints' found 'bogus' in model 'm'", nullptr },
        { "chain3", "numMeshes", "R_LoadMD5: expected 'numMeshes' found 'bogus' in model 'm'", nullptr },
        { "chain3", "joints", "R_LoadMD5: expected 'joints' found 'bogus' in model 'm'", nullptr },
        { "chain3", "{", "R_LoadMD5: expected '{' found 'bogus' in model 'm'", nullptr },
        { "chain3", "(", "R_LoadMD5: expected '(' found 'bogus' in model 'm'", nullptr },
        { "chain3", ")", "R_LoadMD5: expected ')' found 'bogus' in model 'm'", nullptr },
        { "chain3", "}", "R_LoadMD5: expected '}' found 'bogus' in model 'm'", nullptr },
        { "chain3", "mesh", "R_LoadMD5: expected 'mesh' found 'bogus' in model 'm'", nullptr },
        { "chain3", "shader", "R_LoadMD5: expected 'shader' found 'bogus' in model 'm'", nullptr },
        { "chain3", "numVerts", "R_LoadMD5: expected 'numVerts' found 'bogus' in model 'm'", nullptr },
        { "chain3", "vert", "R_LoadMD5: expected 'vert' found 'bogus' in model 'm'", nullptr },
        { "chain3", "numTris", "R_LoadMD5: expected 'numTris' found 'bogus' in model 'm'", nullptr },
        { "chain3", "tri", "R_LoadMD5: expected 'tri' found 'bogus' in model 'm'", nullptr },
        { "chain3", "numWeights", "R_LoadMD5: expected 'numWeights' found 'bogus' in model 'm'", nullptr },
        { "chain3", "weight", "R_LoadMD5: expected 'weight' found 'bogus' in model 'm'", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.token);
        Parsed parsed = Parse(MD5Fixture(c.fixture, c.token));
        EXPECT_FALSE(parsed.ok);
        // The log may hold more than the warning, so it is searched; the drop text must match
        // whole. A warning row must also not drop.
        if (c.warning) {
            EXPECT_EQ(parsed.drop, "");
            EXPECT_NE(parsed.log.find(c.warning), std::string::npos) << parsed.log;
        } else {
            EXPECT_EQ(parsed.drop, c.drop);
        }
    }
}

TEST_F(MD5Parse, AModelWithoutExtentKeepsItsPositionsUndivided)
{
    Parsed parsed = Parse(MD5Fixture("zero_bounds"));
    ASSERT_TRUE(parsed.ok) << parsed.log;
    // Dividing zero coordinates by this zero scale would give NaN, which would fail the
    // comparisons with 0 below.
    EXPECT_EQ(parsed.md5.internalScale, 0.0f);
    for (int i = 0; i < 3; ++i) {
        const float* position = parsed.md5.surfaces[0].verts[i].position;
        EXPECT_EQ(position[0], 0.0f);
        EXPECT_EQ(position[1], 0.0f);
        EXPECT_EQ(position[2], 0.0f);
        EXPECT_EQ(position[3], 1.0f);
    }
}

// Slots from numBoneRemap on hold the initial 0, which would read as bone 0, so the copy stops
// there.
std::vector<int> Palette(const MD5Pass& pass)
{
    return { pass.boneRemapInverse, pass.boneRemapInverse + pass.numBoneRemap };
}

TEST_F(MD5Parse, PassesFillInTriangleOrderWithinTheBoneLimit)
{
    Parsed parsed = Parse(MD5Fixture("split8"));
    ASSERT_TRUE(parsed.ok) << parsed.log;
    std::vector<MD5Pass> passes;
    std::string log = CapturedLog([&] { passes = R_SplitMD5Surface(parsed.md5.surfaces[0], 4, "m"); });
    EXPECT_EQ(log.find("could not add"), std::string::npos) << log;
    ASSERT_EQ(passes.size(), 3u);
    // Triangles 1 and 2 do not fit beside triangle 0, but triangle 3 does, so it joins pass 0
    // ahead of them.
    EXPECT_EQ(passes[0].triangles, (std::vector<int> { 0, 3 }));
    EXPECT_EQ(Palette(passes[0]), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(passes[1].triangles, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(Palette(passes[1]), (std::vector<int> { 3, 4, 5 }));
    // Triangle 4 uses bones 6 and 7. Pass 1 already holds 3 bones, so the first would bring it to
    // 4 and the second is refused.
    EXPECT_EQ(passes[2].triangles, (std::vector<int> { 4 }));
    EXPECT_EQ(Palette(passes[2]), (std::vector<int> { 6, 7 }));
    // The two maps must undo each other within a pass: bone 3 sits in slot 0 here, though it has
    // slot 3 in pass 0.
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(passes[1].boneRemap[passes[1].boneRemapInverse[slot]], slot);

    // Without a limit that bites, one pass holds every triangle in file order.
    std::vector<MD5Pass> whole = R_SplitMD5Surface(parsed.md5.surfaces[0], 256, "m");
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].triangles, (std::vector<int> { 0, 1, 2, 3, 4 }));
}

TEST_F(MD5Parse, AMeshOfManyTrianglesFitsOnePass)
{
    // 19602 triangles on 16 bones: far more than the room first set aside for a mesh.
    Parsed parsed = Parse(MD5Fixture("mesh10000"));
    ASSERT_TRUE(parsed.ok) << parsed.log;
    const md5Surface_t& surface = parsed.md5.surfaces[0];
    ASSERT_EQ(surface.numTriangles, 19602);
    std::vector<MD5Pass> passes = R_SplitMD5Surface(surface, 64, "m");
    ASSERT_EQ(passes.size(), 1u);
    ASSERT_EQ(passes[0].triangles.size(), 19602u);
    EXPECT_EQ(passes[0].triangles.back(), 19601);
    EXPECT_EQ(passes[0].numBoneRemap, 16);
}

TEST_F(MD5Parse, TrianglesThatFitNoPassAreLeftOutWithAWarning)
{
    for (const char* fixture : { "unweighted", "too_many_bones" }) {
        SCOPED_TRACE(fixture);
        Parsed parsed = Parse(MD5Fixture(fixture));
        ASSERT_TRUE(parsed.ok) << parsed.log;
        std::vector<MD5Pass> passes;
        std::string log = CapturedLog([&] { passes = R_SplitMD5Surface(parsed.md5.surfaces[0], 4, "m"); });
        // The cut ends at the first pass that stays empty, so the warning comes once however many
        // triangles are left.
        EXPECT_EQ(CountOccurrences(log, "R_LoadMD5: could not add triangles to a remaining VBO surfaces for model 'm'"), 1u) << log;
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_EQ(passes[0].triangles.size(), 1u);
        // The misfit is triangle 1 in one fixture and triangle 0 in the other, so a good triangle
        // is kept whether it comes before or after.
        EXPECT_EQ(passes[0].triangles[0], std::string(fixture) == "unweighted" ? 0 : 1);
    }
}

TEST_F(MD5Parse, BoneFactorsPackTheRoundedWeightAndTheSlot)
{
    Parsed parsed = Parse(MD5Fixture("bone_factor"));
    ASSERT_TRUE(parsed.ok) << parsed.log;
    const md5Surface_t& surface = parsed.md5.surfaces[0];
    std::vector<MD5Pass> passes = R_SplitMD5Surface(surface, 256, "m");
    ASSERT_EQ(passes.size(), 1u);
    // Slots follow rising bone numbers, so bones 0, 3 and 7 get slots 0, 1 and 2, and the low
    // bytes below hold those slots, not the bone numbers.
    EXPECT_EQ(Palette(passes[0]), (std::vector<int> { 0, 3, 7 }));
    std::vector<uint16_t> factors(4 * static_cast<size_t>(surface.numVerts));
    R_MD5BoneFactors(surface, passes[0].boneRemap, factors.data());
    // 255 × 0.5 = 127.5 rounds to the even 128.
    EXPECT_EQ(factors, (std::vector<uint16_t> { 0xff00, 0, 0, 0, 0xff01, 0, 0, 0, 0x8002, 0x8000, 0, 0 }));
}

} // namespace
