/*
 * Checks the IQM loader against small fixture files, each picked by a variant name, and against
 * one real model with its textures. The tests hand the bytes to R_LoadIQModel, or go through
 * RE_RegisterModel for the real one, then compare the resulting IQModel_t, the animation table and
 * the captured log. Refused files form two groups: faults found before any hunk memory is taken,
 * and faults met while the model is being filled. In both, a failed load must leave the animation
 * table as it was.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/math/Plane.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelQueries.h"
#include "engine/renderer/model/ModelRegistration.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/IQMFixtures.h"
#include "engine/renderer/testing/ModelFixture.h"
#include "engine/renderer/testing/ScriptPak.h"

namespace {

using Renderer::Test::IQMFixture;
using Renderer::Test::IQMReference;

class LoadIQM : public Renderer::Test::ModelFixture {
protected:
    // The animation table is started afresh after the base fixture's setup. The refusal tests
    // depend on this: they expect exactly one entry in the table when a load has registered
    // nothing.
    void SetUp() override
    {
        ModelFixture::SetUp();
        R_InitAnimations();
    }

    // Loads the bytes into a new model of the table.
    model_t* Load(const std::string& bytes, const char* name, bool& loaded, std::string& log)
    {
        model_t* mod = R_AllocModel(name);
        // The load runs inside the capture so that its warnings land in log; the result leaves the
        // lambda through the loaded reference.
        log = CapturedLog([&] { loaded = R_LoadIQModel(mod, bytes.data(), static_cast<int>(bytes.size()), name); });
        return mod;
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal checks need a function returning void.
    // Animations register under the model's name, so a test that holds two models gives them
    // different names.
    const IQModel_t& LoadOK(const std::string& variant, const char* name = "models/x.iqm")
    {
        bool loaded = false;
        std::string log;
        model_t* mod = Load(IQMFixture(variant), name, loaded, log);
        EXPECT_TRUE(loaded) << variant << ": " << log;
        EXPECT_EQ(mod->type, MOD_IQM);
        return *mod->iqm;
    }
};

TEST_F(LoadIQM, TheRealModelRegistersWithItsMeshesJointsAndAnimation)
{
    // Both images are packed beside the model so that the materials find them; the isDefault
    // checks further down depend on it.
    Renderer::Test::ScriptPak pak({ { "models/mrfixit.iqm", Renderer::Test::MrFixitFile() },
        { "Body.jpg", Renderer::Test::MrFixitFile("Body.jpg") }, { "Head.jpg", Renderer::Test::MrFixitFile("Head.jpg") } });
    ASSERT_TRUE(pak.Made());
    R_SetModelFileReader(nullptr);
    std::string log;
    int handle = 0;
    log = CapturedLog([&] { handle = RE_RegisterModel("models/mrfixit.iqm"); });
    ASSERT_NE(handle, 0) << log;
    const model_t* mod = R_GetModelByHandle(handle);
    ASSERT_EQ(mod->type, MOD_IQM);
    const IQModel_t& iqm = *mod->iqm;
    EXPECT_EQ(iqm.num_vertexes, 1861);
    EXPECT_EQ(iqm.num_triangles, 2988);
    EXPECT_EQ(iqm.num_surfaces, 2);
    EXPECT_EQ(iqm.num_joints, 75);
    EXPECT_EQ(iqm.num_frames, 101);
    EXPECT_EQ(iqm.num_anims, 1);

    // The scale follows from the bounds, which stay in model units; it is the positions that are
    // stored relative to it.
    EXPECT_FLOAT_EQ(iqm.internalScale, BoundsMaxExtent(iqm.bounds[0], iqm.bounds[1]));
    EXPECT_GT(iqm.internalScale, 1.0f);
    // Looks for the largest coordinate by magnitude. It may not pass 1, as positions are stored
    // relative to internalScale, and it must come close to 1, as otherwise the scale would be
    // larger than the model needs.
    float largest = 0.0f;
    for (int i = 0; i < 3 * iqm.num_vertexes; ++i)
        largest = std::max(largest, std::fabs(iqm.positions[i]));
    EXPECT_LE(largest, 1.0f);
    EXPECT_GT(largest, 0.999f);

    const char* names[] = { "Body", "Head" };
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(names[s]);
        const srfIQModel_t& surface = iqm.surfaces[s];
        EXPECT_EQ(surface.surfaceType, SurfaceType::IQM);
        EXPECT_STREQ(surface.name, names[s]);
        EXPECT_FALSE(surface.shader->isDefault);
        EXPECT_STREQ(surface.shader->name, names[s]);
        // The surface points back to the model that holds the vertex arrays, since it has just
        // ranges of its own.
        EXPECT_EQ(surface.data, &iqm);
    }
    // The two meshes split the shared arrays without gap or overlap: the second starts at the
    // vertex where the first ends, and its triangles run up to the model's total.
    EXPECT_EQ(iqm.surfaces[0].first_vertex + iqm.surfaces[0].num_vertexes, iqm.surfaces[1].first_vertex);
    EXPECT_EQ(iqm.surfaces[1].first_triangle + iqm.surfaces[1].num_triangles, 2988);

    // Both names of the one animation were registered by the load.
    for (const char* name : { "models/mrfixit.iqm", "models/mrfixit.iqm:idle" }) {
        SCOPED_TRACE(name);
        // Registering a name that the load has already entered gives back that entry. The data
        // pointer below proves it, being the address of the loaded model's own animation.
        const int anim = RE_RegisterAnimation(name);
        ASSERT_NE(anim, 0);
        EXPECT_EQ(R_GetAnimationByHandle(anim)->type, AT_IQM);
        EXPECT_EQ(R_GetAnimationByHandle(anim)->data, &iqm.anims[0]);
        EXPECT_EQ(RE_AnimNumFrames(anim), 101);
        EXPECT_EQ(RE_AnimFrameRate(anim), 24);
    }
    EXPECT_STREQ(iqm.anims[0].name, "idle");
    EXPECT_EQ(iqm.anims[0].flags & IQM_LOOP, 0);
    const int torso = R_BoneIndex(handle, "Torso");
    EXPECT_GT(torso, 0);
    // Bone lookup ignores case but needs the whole name: "tORSO" finds the same bone as "Torso",
    // while the prefix "Tors" gives -1.
    EXPECT_EQ(R_BoneIndex(handle, "tORSO"), torso);
    EXPECT_EQ(R_BoneIndex(handle, "Tors"), -1);
    vec3_t mins, maxs;
    R_ModelBounds(handle, mins, maxs);
    // Compared without tolerance, because the query is expected to hand back the loaded bounds as
    // they are, in model units and not divided by internalScale.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(mins[axis], iqm.bounds[0][axis]);
        EXPECT_EQ(maxs[axis], iqm.bounds[1][axis]);
    }
}

TEST_F(LoadIQM, EachFaultOfTheFileIsRefusedBeforeAnythingIsAllocated)
{
    // Messages are matched as substrings of the log, so a row may stop before numbers that are
    // awkward to spell out, as the one ending in "needs " does.
    const struct {
        const char* variant;
        const char* message; // "" when the fault has none
    } cases[] = {
        { "short", "R_LoadIQModel: file size of models/x.iqm is too small." },
        { "magic", "R_LoadIQModel: file models/x.iqm doesn't contain an IQM header." },
        { "version1", "R_LoadIQM: models/x.iqm is a unsupported IQM version (1), only version 2 is supported." },
        { "filesize_plus1", "R_LoadIQM: models/x.iqm has an invalid file size 1613." },
        { "no_arrays", "R_LoadIQM: models/x.iqm has a negative count in the vertexarray section (0)." },
        { "arrays_negative_offset", "R_LoadIQM: models/x.iqm has a negative offset to the vertexarray section (-8)." },
        { "arrays_behind_end", "R_LoadIQM: models/x.iqm has an offset behind the end of file to the vertexarray section (1613)." },
        { "arrays_exceeding_end", "R_LoadIQM: models/x.iqm has the section vertexarray exceeding the end of file (1712)." },
        { "array_size5", "R_LoadIQM: models/x.iqm contains an invalid vertexarray size." },
        { "float_blendindexes", "R_LoadIQM: file models/x.iqm uses an unsupported vertex format." },
        { "triangle_index_at_count", "" },
        { "mesh_past_vertices", "R_LoadIQM: file models/x.iqm contains an invalid mesh." },
        { "joint_parent_minus2", "R_LoadIQM: file models/x.iqm contains an invalid joint." },
        { "joint_scale_apart", "R_LoadIQM: file models/x.iqm contains an invalid scale: 1.000000 2.000000 2.000000" },
        // Faults the checks above leave open.
        { "text_outside_file", "R_LoadIQM: models/x.iqm has the section text exceeding the end of file (1638)." },
        { "anim_past_frames", "R_LoadIQM: file models/x.iqm contains an invalid animation." },
        { "anim_name_outside_text", "R_LoadIQM: file models/x.iqm contains an invalid animation." },
        { "pose_parent_out_of_range", "R_LoadIQM: file models/x.iqm contains an invalid pose." },
        { "poses_unlike_joints", "R_LoadIQM: file models/x.iqm has 2 poses for 3 joints." },
        { "blend_index_past_joints", "R_LoadIQM: file models/x.iqm has a blend index beyond its 3 joints." },
        { "many_joints", "R_LoadIQM: file models/x.iqm has more than 256 joints (257)." },
        { "frames_exceeding_end", "R_LoadIQM: models/x.iqm has the section frame exceeding the end of file (" },
        { "many_frames_no_data", "R_LoadIQM: file models/x.iqm needs " },
        { "names_past_block", "R_LoadIQM: file models/x.iqm needs 268435712 bytes, more than 268435456." },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.variant);
        const std::string bytes = IQMFixture(row.variant);
        // Both ends of the hunk are added up, so an allocation counts whichever end it was taken
        // from.
        const int64_t before = Hunk_Usage().low.permanent + Hunk_Usage().high.permanent;
        model_t* mod = R_AllocModel("models/x.iqm");
        // Read again after R_AllocModel, so that the model's own record is left out and the later
        // comparison sees just what the loader took.
        const int64_t allocated = Hunk_Usage().low.permanent + Hunk_Usage().high.permanent;
        bool loaded = true;
        const std::string log
            = CapturedLog([&] { loaded = R_LoadIQModel(mod, bytes.data(), static_cast<int>(bytes.size()), "models/x.iqm"); });
        EXPECT_FALSE(loaded);
        // A refused file leaves the model bad and without IQM data, so nothing half-built can be
        // reached through it.
        EXPECT_EQ(mod->type, MOD_BAD);
        EXPECT_EQ(mod->iqm, nullptr);
        EXPECT_EQ(Hunk_Usage().low.permanent + Hunk_Usage().high.permanent, allocated);
        // Shows that the counters do move: allocating the model must have raised them, or the
        // equality above would prove nothing.
        EXPECT_GT(allocated, before);
        // A row without a message demands an empty log, which is stricter than not finding a
        // certain text in it.
        if (row.message[0])
            EXPECT_NE(log.find(row.message), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
        // The one entry is there before any load, so a count of 1 means the refused file
        // registered no animation.
        EXPECT_EQ(R_AnimationTable().numAnimations, 1);
    }
}

// These faults come to light after the loader has taken its memory, so hunk usage is not compared
// here. What must still hold is that the load reports failure, warns, and registers no animation.
TEST_F(LoadIQM, FaultsFoundWhileBuildingFailAfterTheBlock)
{
    const struct {
        const char* variant;
        const char* message;
    } cases[] = {
        { "anim_no_frames", "file models/x.iqm has animation with no frames" },
        { "joint_own_parent", "R_LoadIQModel: file models/x.iqm contains an invalid parent joint number." },
        { "pose_scale_apart", "R_LoadIQM: file models/x.iqm contains an invalid scale." },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.variant);
        bool loaded = true;
        std::string log;
        Load(IQMFixture(row.variant), "models/x.iqm", loaded, log);
        EXPECT_FALSE(loaded);
        EXPECT_NE(log.find(row.message), std::string::npos) << log;
        EXPECT_EQ(R_AnimationTable().numAnimations, 1);
    }
    // Scales within 1 of each other pass.
    EXPECT_EQ(LoadOK("joint_scale_close").num_joints, 3);
}

TEST_F(LoadIQM, JointsComposeAndPosesDecodeAsTheWritersReference)
{
    const IQModel_t& iqm = LoadOK("base");
    // The reference is plain text, one record after another. A joint record is the word, its index
    // and 8 floats; a pose record is the word, its frame, its index and 10 floats.
    std::istringstream reference(IQMReference("base"));
    std::string kind;
    int joints = 0;
    int poses = 0;
    while (reference >> kind) {
        const transform_t* t = nullptr;
        std::array<float, 8> expected {};
        if (kind == "joint") {
            int k = 0;
            reference >> k;
            t = &iqm.joints[k];
            for (float& value : expected)
                reference >> value;
            // The fixture's joints form a chain, so each parent is the joint before it; joint 0
            // gets -1, which marks a root.
            EXPECT_EQ(iqm.jointParents[k], k - 1);
            ++joints;
        } else {
            int f = 0, p = 0;
            reference >> f >> p;
            // Poses lie frame after frame with three joints in each, so pose 1 of frame 2 is
            // element 2 * 3 + 1 = 7.
            t = &iqm.anims[0].poses[f * 3 + p];
            // Channels 0 to 2 are the translation, 3 to 6 the rotation and 7 the scale. The last
            // two are read to keep the stream in step but not compared, as a transform_t holds a
            // single scale.
            float channels[10];
            for (float& value : channels)
                reference >> value;
            // rotation, translation, scale
            expected = { channels[3], channels[4], channels[5], channels[6], channels[0], channels[1], channels[2], channels[7] };
            ++poses;
        }
        SCOPED_TRACE(kind + " " + std::to_string(joints) + " " + std::to_string(poses));
        const float got[8] = { t->rot[0], t->rot[1], t->rot[2], t->rot[3], t->trans[0], t->trans[1], t->trans[2], t->scale };
        // The tolerance is absolute up to a magnitude of 1 and relative beyond it: an expected 0.2
        // may be off by 0.0001, an expected 50 by 0.005.
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-4f * std::max(1.0f, std::fabs(expected[i]))) << i;
    }
    // The counts guard against an empty or cut-off reference, with which the loop would end early
    // and pass. The fixture has 3 joints, and 10 frames of 3 poses make 30.
    EXPECT_EQ(joints, 3);
    EXPECT_EQ(poses, 30);
}

TEST_F(LoadIQM, VertexArraysBecomeTheModelsStreams)
{
    const IQModel_t& base = LoadOK("base");
    // The file's first weight is replaced so that the four sum to 255.
    EXPECT_EQ(std::vector<uint8_t>(base.blendWeights + 12, base.blendWeights + 16), (std::vector<uint8_t> { 5, 100, 100, 50 }));
    // Weights and indexes come in fours, so bytes 8 to 11 belong to vertex 2. It is shared by
    // joints 1 and 2 with 127 + 128 = 255.
    EXPECT_EQ(std::vector<uint8_t>(base.blendWeights + 8, base.blendWeights + 12), (std::vector<uint8_t> { 127, 128, 0, 0 }));
    EXPECT_EQ(std::vector<uint8_t>(base.blendIndexes + 8, base.blendIndexes + 12), (std::vector<uint8_t> { 1, 2, 0, 0 }));
    // bitangent = (normal x tangent) * w
    const std::vector<float> bitangents(base.bitangents, base.bitangents + 12);
    EXPECT_EQ(bitangents, (std::vector<float> { 0, 1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1 }));
    EXPECT_EQ(std::vector<float>(base.positions, base.positions + 12),
        (std::vector<float> { 0, 0, 0, 0.5f, 0, 0, 0.5f, 1, 0, 0, 1, -0.25f }));
    // The bounds reach from (0, 0, -2) to (4, 8, 0), which gives a scale of 8. The positions above
    // are therefore eighths of the model's units: x = 4 is stored as 0.5 and z = -2 as -0.25.
    EXPECT_EQ(base.internalScale, 8.0f);
    EXPECT_EQ(std::vector<float>(&base.bounds[0][0], &base.bounds[0][0] + 6), (std::vector<float> { 0, 0, -2, 4, 8, 0 }));
    // Two triangles that share the edge from vertex 0 to vertex 2 make up the fixture's quad.
    EXPECT_EQ(std::vector<int>(base.triangles, base.triangles + 6), (std::vector<int> { 0, 1, 2, 0, 2, 3 }));
    EXPECT_EQ(std::vector<float>(base.texcoords, base.texcoords + 8), (std::vector<float> { 0, 0, 1, 0, 1, 1, 0, 1 }));
    EXPECT_EQ(std::vector<uint8_t>(base.colors, base.colors + 4), (std::vector<uint8_t> { 0, 0, 0, 0 }));

    // A tangent array read before the normals still gets its bitangents from them.
    const IQModel_t& tangentsFirst = LoadOK("tangents_first", "models/y.iqm");
    EXPECT_EQ(std::vector<float>(tangentsFirst.bitangents, tangentsFirst.bitangents + 12), bitangents);

    // A file without weights must still give every vertex a total of 255, so the first slot takes
    // it all.
    const IQModel_t& noWeights = LoadOK("no_weights", "models/z.iqm");
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(std::vector<uint8_t>(noWeights.blendWeights + 4 * v, noWeights.blendWeights + 4 * v + 4),
            (std::vector<uint8_t> { 255, 0, 0, 0 }));

    const IQModel_t& colors = LoadOK("colors", "models/c.iqm");
    // Colours are four bytes a vertex, so bytes 12 to 15 are those of vertex 3, the last one.
    EXPECT_EQ(std::vector<uint8_t>(colors.colors + 12, colors.colors + 16), (std::vector<uint8_t> { 13, 14, 15, 16 }));
}

TEST_F(LoadIQM, MeshesBecomeSurfacesOfTheSharedArrays)
{
    const IQModel_t& base = LoadOK("base");
    ASSERT_EQ(base.num_surfaces, 1);
    const srfIQModel_t& surface = base.surfaces[0];
    EXPECT_STREQ(surface.name, "Body");
    // No image "skin" exists: the material's shader is a default one.
    EXPECT_EQ(surface.shader, tr.defaultShader);
    EXPECT_EQ(surface.first_vertex, 0);
    EXPECT_EQ(surface.num_vertexes, 4);
    EXPECT_EQ(surface.num_triangles, 2);
    // Without GPU skinning the back end skins on the CPU.
    EXPECT_EQ(surface.vbo, nullptr);
    EXPECT_EQ(surface.ibo, nullptr);

    // A mesh without a name gets a null pointer and not an empty string, so code that prints or
    // compares surface names has to test for it.
    EXPECT_EQ(LoadOK("mesh_unnamed", "models/u.iqm").surfaces[0].name, nullptr);
}

TEST_F(LoadIQM, AnimationsRegisterUnderTheModelsNames)
{
    const IQModel_t& one = LoadOK("base", "models/x.iqm");
    const int plain = RE_RegisterAnimation("models/x.iqm");
    // The lookup ignores case: "X.IQM" here finds what the load entered under "x.iqm".
    const int named = RE_RegisterAnimation("models/X.IQM:run");
    ASSERT_NE(plain, 0);
    ASSERT_NE(named, 0);
    // The model's name and the name with the animation appended are separate entries of the table,
    // yet both lead to the same animation data.
    EXPECT_NE(plain, named);
    EXPECT_EQ(R_GetAnimationByHandle(plain)->data, &one.anims[0]);
    EXPECT_EQ(R_GetAnimationByHandle(named)->data, &one.anims[0]);
    EXPECT_EQ(RE_AnimNumFrames(named), 10);
    EXPECT_EQ(RE_AnimFrameRate(named), 15);
    EXPECT_EQ(one.anims[0].num_joints, 3);
    EXPECT_EQ(one.anims[0].bounds[0], -0.0f);

    const int before = R_AnimationTable().numAnimations;
    const IQModel_t& two = LoadOK("two_anims", "models/y.iqm");
    // Two animations add two entries in total, whereas the single animation of the first model
    // took two by itself.
    EXPECT_EQ(R_AnimationTable().numAnimations, before + 2);
    const int walk = RE_RegisterAnimation("models/y.iqm:walk");
    ASSERT_NE(walk, 0);
    EXPECT_EQ(R_GetAnimationByHandle(walk)->data, &two.anims[1]);
    EXPECT_EQ(RE_AnimNumFrames(walk), 2);
    EXPECT_EQ(RE_AnimFrameRate(walk), 24);
    // The second animation's poses and bounds start at its first frame.
    EXPECT_EQ(two.anims[1].poses, two.anims[0].poses + 10 * 3);
    // The fixture's bounds tell frames apart: this value is -0 at the file's frame 0 and -10 at
    // frame 10. Reading -10 shows that the second animation skips the ten frames of the first.
    EXPECT_EQ(two.anims[1].bounds[0], -10.0f);
}

} // namespace
