/*
 * Checks the life of an IQM animation: registering it by name, blending two of its frames into a
 * skeleton, matching that skeleton to a model and reading a tag from the result. Models are served
 * from memory through ModelFiles, or built by hand where a test needs exact poses. Expected
 * computes the blend on its own, and ExpectBone compares a built bone with it. Skeletons mostly
 * start out filled with a byte pattern, so a field that was not written shows up as a wrong value.
 * Handles and table sizes count from the fresh animation table that each test's SetUp prepares.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math/Quaternion.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/model/IQModel.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/ModelQueries.h"
#include "engine/renderer/model/ModelRegistration.h"
#include "engine/renderer/model/ModelTags.h"
#include "engine/renderer/model/Orientation.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/SkeletalModel.h"
#include "engine/renderer/model/Skeleton.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RefSkeleton.h"
#include "engine/renderer/testing/IQMFixtures.h"
#include "engine/renderer/testing/MD5Fixtures.h"
#include "engine/renderer/testing/ModelFixture.h"
#include "engine/renderer/testing/ScriptPak.h"

namespace {

using Renderer::Test::IQMFixture;
using Renderer::Test::ModelFiles;

// Every byte is 0x5a rather than zero, so a bone count, type or parent index that a call forgot to
// write cannot pass for a valid one. A refused build can also be recognised by the pattern still
// being there.
std::unique_ptr<refSkeleton_t> NewSkeleton()
{
    auto skel = std::make_unique<refSkeleton_t>();
    std::memset(skel.get(), 0x5a, sizeof(refSkeleton_t));
    return skel;
}

std::vector<float> Floats(const float* values, int count)
{
    return std::vector<float>(values, values + count);
}

class IQMSkeletons : public Renderer::Test::ModelFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the animation table is initialised; the first test
        // counts on its first registration getting handle 1.
        ModelFixture::SetUp();
        R_InitAnimations();
    }

    // Registers the fixture (or mrfixit) under name; its model.
    const IQModel_t& Add(const std::string& variant, const char* name, int* handle = nullptr)
    {
        ModelFiles().files[name] = variant == "mrfixit" ? Renderer::Test::MrFixitFile() : IQMFixture(variant);
        const int model = RE_RegisterModel(name);
        EXPECT_NE(model, 0) << variant;
        if (handle)
            *handle = model;
        return *R_GetModelByHandle(model)->iqm;
    }

    // The pose a build must give: translation and scale lerped, rotation blended on the
    // near hemisphere and normalised.
    static transform_t Expected(const transform_t& a, const transform_t& b, float f)
    {
        transform_t out {};
        for (int i = 0; i < 3; ++i)
            out.trans[i] = (1 - f) * a.trans[i] + f * b.trans[i];
        out.scale = (1 - f) * a.scale + f * b.scale;
        double dot = 0;
        for (int i = 0; i < 4; ++i)
            dot += double(a.rot[i]) * b.rot[i];
        // A negative dot product means the two quaternions lie on opposite hemispheres, so the
        // second is negated to take the shorter way. At f = 1 the product is zero, the sign stays
        // positive and the result is b's own rotation.
        const double sign = dot * (1 - f) < 0 ? -1 : 1;
        double r[4], length = 0;
        for (int i = 0; i < 4; ++i) {
            r[i] = (1 - f) * a.rot[i] + sign * f * b.rot[i];
            length += r[i] * r[i];
        }
        // The inputs need not have unit length, so the blend is divided by its own length,
        // whatever the fraction.
        for (int i = 0; i < 4; ++i)
            out.rot[i] = float(r[i] / std::sqrt(length));
        return out;
    }

    static void ExpectBone(const refBone_t& bone, const transform_t& expected, int parent)
    {
        EXPECT_EQ(bone.parentIndex, parent);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(bone.t.rot[i], expected.rot[i], 1e-5f) << i;
        // The tolerance grows with the size of the value, because float error does: an expected 50
        // may be off by 0.005, while anything up to 1 may be off by 0.0001.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(bone.t.trans[i], expected.trans[i], 1e-4f * std::max(1.0f, std::fabs(expected.trans[i]))) << i;
        EXPECT_NEAR(bone.t.scale, expected.scale, 1e-5f);
    }
};

TEST_F(IQMSkeletons, RegisteringAnAnimationRefusesBadNamesAndAFullTable)
{
    IQAnim_t anim {};
    std::string log;
    // Starts at a value that no case expects, so the 0 below must come from the call.
    int handle = -1;
    log = CapturedLog([&] { handle = RE_RegisterAnimationIQM("", &anim); });
    EXPECT_EQ(handle, 0);
    EXPECT_NE(log.find("Empty name passed to RE_RegisterAnimationIQM"), std::string::npos) << log;
    // 64 characters are refused here and 63 accepted below, so the longest name leaves room for
    // its terminating NUL in 64 bytes.
    log = CapturedLog([&] { handle = RE_RegisterAnimationIQM(std::string(64, 'a').c_str(), &anim); });
    EXPECT_EQ(handle, 0);
    EXPECT_NE(log.find("Animation name exceeds MAX_QPATH"), std::string::npos) << log;

    const int first = RE_RegisterAnimationIQM(std::string(63, 'a').c_str(), &anim);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(R_GetAnimationByHandle(first)->type, AT_IQM);
    // The same name in capitals finds the existing entry, so the lookup ignores case; the null
    // animation does no harm because nothing new is registered.
    EXPECT_EQ(RE_RegisterAnimationIQM(std::string(63, 'A').c_str(), nullptr), first);
    // A bad entry of the name answers 0.
    EXPECT_EQ(RE_RegisterAnimation("models/q.iqm:run"), 0);
    // The failed lookup above left an entry under this name, and that entry keeps answering 0 even
    // when a valid animation is now offered.
    EXPECT_EQ(RE_RegisterAnimationIQM("models/q.iqm:run", &anim), 0);

    // Allocates entries directly until the table is full; repeating one name works because the
    // allocation does not look for duplicates.
    while (R_AnimationTable().numAnimations < kMaxAnimations)
        (void)R_AllocAnimation("filler");
    log = CapturedLog([&] { handle = RE_RegisterAnimationIQM("models/full.iqm", &anim); });
    EXPECT_EQ(handle, 0);
    EXPECT_NE(log.find("RE_RegisterAnimationIQM: R_AllocAnimation() failed for 'models/full.iqm'"), std::string::npos) << log;
}

TEST_F(IQMSkeletons, FramesWrapWhenLoopingAndClampOtherwise)
{
    const IQModel_t& looping = Add("base", "models/loop.iqm");
    const IQModel_t& clamped = Add("not_looping", "models/clamp.iqm");
    const int loop = RE_RegisterAnimation("models/loop.iqm");
    const int clamp = RE_RegisterAnimation("models/clamp.iqm");
    // Each row gives the frames asked for and the frames that must be used, for animations of ten
    // frames. Looping wraps them, also below zero: 23 becomes 3, -1 becomes 9, and -21 becomes 9
    // after adding 30. Without looping, -3 becomes 0 and 25 becomes 9.
    const struct {
        int anim;
        const IQModel_t* model;
        int start, end;
        float frac;
        int startUsed, endUsed;
    } cases[] = {
        { loop, &looping, 23, 24, 0.25f, 3, 4 },
        { loop, &looping, -1, 10, 0.5f, 9, 0 },
        { loop, &looping, -21, 9, 0.75f, 9, 9 },
        { clamp, &clamped, -3, 25, 0.5f, 0, 9 },
        { clamp, &clamped, 2, 7, 0.0f, 2, 7 },
        { clamp, &clamped, 2, 7, 1.0f, 2, 7 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.start) + " " + std::to_string(row.end) + " " + std::to_string(row.frac));
        auto skel = NewSkeleton();
        ASSERT_TRUE(RE_BuildSkeleton(skel.get(), row.anim, row.start, row.end, row.frac, false));
        EXPECT_EQ(skel->type, kSkeletonRelative);
        EXPECT_EQ(skel->numBones, 3);
        // Poses are stored frame after frame with three joints each, so joint 1 of frame 4 is
        // entry 13. The joints form a chain, which makes j - 1 the parent and -1 the root's.
        const transform_t* poses = row.model->anims[0].poses;
        for (int j = 0; j < 3; ++j) {
            SCOPED_TRACE(j);
            ExpectBone(skel->bones[j], Expected(poses[row.startUsed * 3 + j], poses[row.endUsed * 3 + j], row.frac), j - 1);
        }
        // Frame f has the bounds (-f, -2f, -3) ... (f, 2f, 3 + f).
        const float lo = float(std::max(row.startUsed, row.endUsed));
        // The skeleton must enclose both frames, and the bounds grow with the frame number, so the
        // later frame decides. The fraction plays no part: frames 2 and 7 give frame 7's bounds at
        // 0.0 as well as at 1.0.
        EXPECT_EQ(Floats(&skel->bounds[0][0], 6), (std::vector<float> { -lo, -2 * lo, -3, lo, 2 * lo, 3 + lo }));
    }
}

TEST_F(IQMSkeletons, RotationsBlendOnTheNearHemisphereAndAreNormalised)
{
    IQModel_t model {};
    int parents[1] = { -1 };
    transform_t poses[2] {};
    // The same rotation, once negated and once scaled: the blend must not cancel them out.
    const float rot[4] = { 0.6f, 0.0f, 0.0f, 0.8f };
    // The dot product of the two is -2, so a near-hemisphere blend negates the second. Half way,
    // the first component is 0.5 * 1.2 + 0.5 * 0.6 = 0.9, the length is 1.5, and dividing gives
    // 0.6 again.
    for (int i = 0; i < 4; ++i) {
        poses[0].rot[i] = 2.0f * rot[i];
        poses[1].rot[i] = -rot[i];
    }
    poses[1].trans[0] = 4.0f;
    poses[0].scale = 1.0f;
    poses[1].scale = 3.0f;
    // Two frames of one joint, not looping, with no per-frame bounds; the model is linked last so
    // that its bounds can stand in for them.
    IQAnim_t anim { 2, 1, 24, 0, parents, poses, nullptr, nullptr, nullptr, &model };
    model.bounds[0][0] = -7.0f;
    model.bounds[1][2] = 9.0f;
    const int handle = RE_RegisterAnimationIQM("models/hand.iqm:turn", &anim);
    for (float frac : { 0.0f, 0.5f, 1.0f }) {
        SCOPED_TRACE(frac);
        auto skel = NewSkeleton();
        ASSERT_TRUE(RE_BuildSkeleton(skel.get(), handle, 0, 1, frac, false));
        // The sign is left open, since a quaternion and its negative are the same rotation and at
        // fraction 1 the result may be the negated second pose.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(std::fabs(skel->bones[0].t.rot[i]), rot[i], 1e-6f) << i;
        EXPECT_NEAR(skel->bones[0].t.trans[0], 4.0f * frac, 1e-6f);
        EXPECT_NEAR(skel->bones[0].t.scale, 1.0f + 2.0f * frac, 1e-6f);
        // Without per-frame bounds the skeleton has the model's.
        EXPECT_EQ(Floats(&skel->bounds[0][0], 6), (std::vector<float> { -7, 0, 0, 0, 0, 9 }));
    }
    // f = 0 gives the start rotation, normalised.
    auto skel = NewSkeleton();
    ASSERT_TRUE(RE_BuildSkeleton(skel.get(), handle, 0, 1, 0.0f, false));
    EXPECT_NEAR(skel->bones[0].t.rot[0], 0.6f, 1e-6f);
    EXPECT_NEAR(skel->bones[0].t.rot[3], 0.8f, 1e-6f);

    // Without poses nothing is built.
    IQAnim_t empty = anim;
    empty.poses = nullptr;
    // Needs a name of its own, because registering the earlier name again would only return the
    // earlier handle.
    const int none = RE_RegisterAnimationIQM("models/hand.iqm:none", &empty);
    skel = NewSkeleton();
    EXPECT_FALSE(RE_BuildSkeleton(skel.get(), none, 0, 1, 0.5f, false));
    // The fill pattern is still in the count, so the refused build did not write it.
    EXPECT_EQ(skel->numBones, 0x5a5a);
}

TEST_F(IQMSkeletons, ChecksFillParentsFromTheModel)
{
    int base = 0, same = 0, two = 0, renamed = 0, bare = 0;
    // The const is cast away because the end of the test overwrites a joint name in this model.
    IQModel_t& baseModel = const_cast<IQModel_t&>(Add("base", "models/a.iqm", &base));
    (void)Add("base", "models/b.iqm", &same);
    (void)Add("two_joints", "models/two.iqm", &two);
    (void)Add("renamed_joints", "models/renamed.iqm", &renamed);
    (void)Add("no_joints", "models/bare.iqm", &bare);
    // The pak has to be in place before the next line registers the MD5 animation, which serves as
    // one of the wrong type.
    Renderer::Test::ScriptPak pak({ { "walk.md5anim", Renderer::Test::MD5Fixture("anim3") } });
    const int md5 = RE_RegisterAnimation("walk.md5anim");
    ASSERT_NE(md5, 0);
    // Both handles lead to an animation with the same joints, but one belongs to model a and the
    // other to model b. That difference decides below whether joint names are compared.
    const int ownAnim = RE_RegisterAnimation("models/a.iqm");
    const int otherAnim = RE_RegisterAnimation("models/b.iqm:run");

    // A skeleton may use another model's animation when the joints agree. Rows with an empty
    // message check only the result, not the log.
    const struct {
        int model, anim;
        bool ok;
        std::string message;
    } cases[] = {
        { same, ownAnim, true, "" },
        { base, otherAnim, true, "" },
        { two, ownAnim, false,
            "R_IQMCheckSkeleton: model 'models/two.iqm' has different number of bones than animation 'run': 2 != 3" },
        { renamed, ownAnim, false, "" },
        { bare, ownAnim, false, "R_IQMCheckSkeleton: 'models/bare.iqm' has no bones" },
        { base, md5, false, "R_IQMCheckSkeleton: bad animation" },
        { base, 0, false, "R_IQMCheckSkeleton: bad animation" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(R_GetModelByHandle(row.model)->name + std::string(" ") + R_GetAnimationByHandle(row.anim)->name);
        auto skel = NewSkeleton();
        // Starts as the opposite of the expected answer, so only the call itself can make the
        // comparison pass.
        bool ok = !row.ok;
        const std::string log = CapturedLog([&] { ok = RE_CheckSkeleton(skel.get(), row.model, row.anim); });
        EXPECT_EQ(ok, row.ok);
        if (!row.message.empty()) {
            EXPECT_NE(log.find(row.message), std::string::npos) << log;
        }
        // Runs only for accepted rows; the parents held the fill pattern before, so the right
        // values must have been written by the check.
        for (int j = 0; row.ok && j < 3; ++j)
            EXPECT_EQ(skel->bones[j].parentIndex, j - 1);
    }

    // The model's own animation is not compared by name: spoiling a name of it shows.
    baseModel.jointNames[0] = 'X';
    auto skel = NewSkeleton();
    EXPECT_TRUE(RE_CheckSkeleton(skel.get(), base, ownAnim));
    EXPECT_EQ(skel->bones[2].parentIndex, 1);
    // The same spoiled model against model b's animation does go through the name comparison, and
    // the first joint no longer matches.
    EXPECT_FALSE(RE_CheckSkeleton(skel.get(), base, otherAnim));
}

TEST_F(IQMSkeletons, TheRealModelsTagsFollowItsBuiltSkeleton)
{
    int handle = 0;
    const IQModel_t& iqm = Add("mrfixit", "models/mrfixit.iqm", &handle);
    const int idle = RE_RegisterAnimation("models/mrfixit.iqm:idle");
    auto entity = std::make_unique<refEntity_t>();
    entity->modelHandle = handle;
    // The entity holds the skeleton by value, so building into this reference is what lets the tag
    // lookup further down see the pose.
    refSkeleton_t& skel = entity->skeleton;
    // "idle" does not loop: frames clamp to 0 ... 100.
    ASSERT_TRUE(RE_BuildSkeleton(&skel, idle, -5, 300, 0.5f, false));
    ASSERT_EQ(skel.numBones, 75);
    const transform_t* poses = iqm.anims[0].poses;
    for (int j = 0; j < 75; ++j) {
        SCOPED_TRACE(j);
        ExpectBone(skel.bones[j], Expected(poses[j], poses[100 * 75 + j], 0.5f), iqm.jointParents[j]);
    }
    for (int axis = 0; axis < 3; ++axis) {
        // Bounds take six floats a frame, minimum first, so frame 100 starts at 600 and its
        // maximum at 603. The result is the union of frames 0 and 100.
        EXPECT_EQ(skel.bounds[0][axis], std::min(iqm.anims[0].bounds[axis], iqm.anims[0].bounds[600 + axis]));
        EXPECT_EQ(skel.bounds[1][axis], std::max(iqm.anims[0].bounds[3 + axis], iqm.anims[0].bounds[603 + axis]));
    }
    ASSERT_TRUE(RE_CheckSkeleton(&skel, handle, idle));

    // Set after the build, and different from 1, so the scale can be seen to reach the tag's
    // origin while its axes stay at unit length.
    skel.scale = 2.5f;
    const int torso = R_BoneIndex(handle, "Torso");
    orientation_t tag {};
    // The tag is asked for in lower case and the bone as "Torso"; both must give the same index.
    ASSERT_EQ(R_LerpTag(&tag, entity.get(), "torso", 0), torso);
    const transform_t& bone = skel.bones[torso].t;
    const float* q = bone.rot;
    // The matrix formulas below hold for unit quaternions only, so any rounding left in the stored
    // rotation is divided out first.
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    const float x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
    // The rotation's matrix columns: forward, left, up become the tag's axes in the order
    // up, forward, left.
    const float forward[3] = { 1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y) };
    const float left[3] = { 2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x) };
    const float up[3] = { 2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y) };
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(tag.origin[i], bone.trans[i] * 2.5f, 1e-4f);
        // With no rotation at all, the three axes would be (0, 0, 1), (1, 0, 0) and (0, 1, 0).
        EXPECT_NEAR(tag.axis[0][i], up[i], 1e-5f);
        EXPECT_NEAR(tag.axis[1][i], forward[i], 1e-5f);
        EXPECT_NEAR(tag.axis[2][i], left[i], 1e-5f);
    }
}

} // namespace
