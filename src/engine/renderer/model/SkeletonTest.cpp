/*
 * Runs the build, blend and check functions on generated animations and compares the poses with
 * expected values worked out here in double precision. Most tests register an animation from the
 * fixture's pak, fill a fresh skeleton and look at its bones and bounds; the blend test writes its
 * two skeletons by hand. New skeletons start out with a fixed byte pattern, which is how the tests
 * recognise fields that a function left alone. Models are parsed from text and placed in the model
 * table directly, because a check needs only their bones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/math/Quaternion.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/model/MD5Model.h"
#include "engine/renderer/model/MD5Parse.h"
#include "engine/renderer/model/Model.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/model/Skeleton.h"
#include "engine/renderer/records/RefSkeleton.h"
#include "engine/renderer/testing/MD5Fixtures.h"
#include "engine/renderer/testing/ScriptPak.h"

namespace {

using Renderer::Test::MD5Fixture;
using Renderer::Test::ScriptPak;

// The animation's quaternion of a frame: its x, y, z and the w of a unit quaternion.
void FrameQuat(float x, float y, float z, double out[4])
{
    // For (0.1, 0.2, 0.3) the squares sum to 0.14 and w is -0.927. A sum above 1 leaves no real
    // root, so w is 0 and the scaling below makes the length 1.
    double t = double(x) * x + double(y) * y + double(z) * z;
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = t > 1 ? 0 : -std::sqrt(1 - t);
    double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
    for (int i = 0; i < 4; ++i)
        out[i] /= length;
}

// A plain slerp along the shorter arc; the ends are the frames' own quaternions, whatever
// their sign.
void ReferenceSlerp(const double a[4], const double b[4], double f, double out[4])
{
    // At either end the frame comes back with its own sign. Only the points between use the sign
    // picked by the dot product.
    if (f <= 0 || f >= 1) {
        std::copy(f <= 0 ? a : b, (f <= 0 ? a : b) + 4, out);
        return;
    }
    // A negative dot product means that the end lies on the other hemisphere; its weight is
    // negated in the sum below.
    double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    double sign = c < 0 ? -1 : 1;
    c = std::fabs(c);
    double w0 = 1 - f, w1 = f;
    // The threshold is that of the engine's Slerp, so nearly equal rotations are compared linear
    // against linear. Above it the angle comes from acos rather than atan2, a separate route to
    // the same weights.
    if (c < 0.999999) {
        double omega = std::acos(c);
        w0 = std::sin((1 - f) * omega) / std::sin(omega);
        w1 = std::sin(f * omega) / std::sin(omega);
    }
    for (int i = 0; i < 4; ++i)
        out[i] = w0 * a[i] + sign * w1 * b[i];
}

// The pattern makes untouched memory visible: an int16_t nobody wrote reads 0x5a5a. Two new
// skeletons are also equal byte for byte, padding included, so one can serve as the "before" copy
// of the other.
std::unique_ptr<refSkeleton_t> NewSkeleton()
{
    auto skel = std::make_unique<refSkeleton_t>();
    std::memset(skel.get(), 0x5a, sizeof(refSkeleton_t));
    return skel;
}

// Gives each test a fresh hunk, empty animation and model tables and a pak with the animations
// used below.
class Skeletons : public testing::Test {
protected:
    void SetUp() override
    {
        // The hunk comes first, since the animation table's default entry is allocated from it.
        Hunk_Init(64);
        R_InitAnimations();
        R_InitModels();
        // The walk animation is there three times: as it is, with one joint name in capitals and
        // with that name changed altogether. The name checks need all three.
        pak = std::make_unique<ScriptPak>(Renderer::Test::ScriptFiles {
            { "rot.md5anim", MD5Fixture("rotations") },
            { "ten.md5anim", MD5Fixture("anim10") },
            { "walk.md5anim", MD5Fixture("anim3") },
            { "walk_case.md5anim", MD5Fixture("anim3", "\"root\"", "\"ROOT\"") },
            { "walk_other.md5anim", MD5Fixture("anim3", "\"root\"", "\"other\"") },
            { "wide.md5anim", MD5Fixture("anim256") } });
        ASSERT_TRUE(pak->Made());
    }
    void TearDown() override
    {
        pak.reset();
        Hunk_Shutdown();
    }

    // An MD5 model of the table, parsed without its GPU surfaces.
    int AddModel(const std::string& text, const char* name)
    {
        // The md5 record is taken from the hunk like a loaded one, so it lasts until Hunk_Shutdown
        // and nobody frees it.
        model_t* mod = R_AllocModel(name);
        auto* md5 = static_cast<md5Model_t*>(Hunk_Alloc(sizeof(md5Model_t), 0));
        const char* cursor = text.c_str();
        // The two calls share the cursor. The version row must be read first, as R_ParseMD5
        // carries on from where it ended.
        EXPECT_TRUE(R_ParseMD5Version(&cursor, name) && R_ParseMD5(*md5, &cursor, name));
        // RE_CheckSkeleton looks at both the type and the pointer, so both are set by hand here.
        mod->type = MOD_MD5;
        mod->md5 = md5;
        return mod->index;
    }

    // Held by the fixture so that the files stay available until TearDown.
    std::unique_ptr<ScriptPak> pak;
};

TEST_F(Skeletons, FramesAreClampedAndAnimatedTranslationsInterpolate)
{
    int ten = RE_RegisterAnimation("ten.md5anim");
    auto skel = NewSkeleton();
    // The animation has ten frames, so -3 becomes frame 0 and 25 becomes frame 9.
    ASSERT_TRUE(RE_BuildSkeleton(skel.get(), ten, -3, 25, 0.5f, false));
    // The number itself is pinned here, beyond the name kSkeletonRelative that the build assigns.
    EXPECT_EQ(skel->type, 1);
    EXPECT_EQ(skel->numBones, 1);
    EXPECT_EQ(skel->bones[0].parentIndex, -1);
    // Frames 0 and 9: x is animated, y and z keep the base frame.
    EXPECT_FLOAT_EQ(skel->bones[0].t.trans[0], 4.5f);
    // Values that are not animated are copied from the base frame without arithmetic, so they
    // compare exactly.
    EXPECT_EQ(skel->bones[0].t.trans[1], 5.0f);
    EXPECT_EQ(skel->bones[0].t.trans[2], 6.0f);
    EXPECT_EQ(skel->bones[0].t.scale, 1.0f);
}

TEST_F(Skeletons, RotationsFollowTheShorterArcOfASlerp)
{
    int rot = RE_RegisterAnimation("rot.md5anim");
    ASSERT_GT(rot, 0);
    // Per bone, the start and end rotations of the fixture.
    const float frames[3][2][3] = { { { 0.1f, 0.2f, 0.3f }, { -0.5f, 0.1f, 0.2f } }, { { 0.9f, 0, 0 }, { -0.9f, 0, 0 } },
        { { 0.1f, 0.2f, 0.3f }, { 0.1f, 0.2f, 0.30001f } } };
    // Both ends and three points between them, because Slerp copies the ends and computes the
    // rest.
    for (float f : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }) {
        auto skel = NewSkeleton();
        ASSERT_TRUE(RE_BuildSkeleton(skel.get(), rot, 0, 1, f, false));
        ASSERT_EQ(skel->numBones, 3);
        // Bone 0 is the general case. Bone 1 has a dot product of -0.81 + 0.19 = -0.62, so its end
        // must be negated. Bone 2 is so close to its start that the linear weights apply.
        for (int bone = 0; bone < 3; ++bone) {
            SCOPED_TRACE(testing::Message() << "f " << f << " bone " << bone);
            EXPECT_EQ(skel->bones[bone].parentIndex, bone - 1);
            double a[4], b[4], expected[4];
            FrameQuat(frames[bone][0][0], frames[bone][0][1], frames[bone][0][2], a);
            FrameQuat(frames[bone][1][0], frames[bone][1][1], frames[bone][1][2], b);
            ReferenceSlerp(a, b, f, expected);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(skel->bones[bone].t.rot[k], expected[k], 1e-5);
        }
        // The ends are the frames' rotations as they stand.
        if (f == 0.0f || f == 1.0f) {
            // Compared exactly: the expected value takes the same single-precision steps as the
            // build, w from x, y and z and then QuatNormalize, and Slerp must not touch it
            // afterwards.
            quat_t frame;
            const float* xyz = frames[0][f == 0.0f ? 0 : 1];
            float t = xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2];
            frame[0] = xyz[0], frame[1] = xyz[1], frame[2] = xyz[2], frame[3] = -std::sqrt(1.0f - t);
            QuatNormalize(frame);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(skel->bones[0].t.rot[k], frame[k]);
        }
    }
    // Across the hemispheres the path takes the shorter arc: half way the w components
    // cancel, where the longer one would pass through x = 0.
    auto skel = NewSkeleton();
    // Bone 1 starts at about (0.9, 0, 0, -0.436), and its negated end is (0.9, 0, 0, 0.436). Half
    // way, x adds up and w cancels.
    ASSERT_TRUE(RE_BuildSkeleton(skel.get(), rot, 0, 1, 0.5f, false));
    EXPECT_NEAR(skel->bones[1].t.rot[3], 0.0f, 1e-6f);
    // Nearly equal rotations blend linearly.
    double a[4], b[4];
    // The dot product here is above 0.999999. Slerp does not normalise its result, so the expected
    // value is the bare average of the two.
    FrameQuat(0.1f, 0.2f, 0.3f, a);
    FrameQuat(0.1f, 0.2f, 0.30001f, b);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(skel->bones[2].t.rot[k], 0.5 * a[k] + 0.5 * b[k], 1e-7);
}

TEST_F(Skeletons, ClearOriginMovesTheBoundsInsteadOfTheRoot)
{
    int rot = RE_RegisterAnimation("rot.md5anim");
    // Both skeletons are built from the same frames and fraction, so whatever differs comes from
    // clearOrigin.
    auto kept = NewSkeleton(), cleared = NewSkeleton();
    ASSERT_TRUE(RE_BuildSkeleton(kept.get(), rot, 0, 1, 0.25f, false));
    ASSERT_TRUE(RE_BuildSkeleton(cleared.get(), rot, 0, 1, 0.25f, true));
    // The root's x goes 2 -> 6; bone 1 keeps its base origin.
    EXPECT_FLOAT_EQ(kept->bones[0].t.trans[0], 3.0f);
    EXPECT_EQ(kept->bones[1].t.trans[2], 7.0f);
    // Bone 1 has a parent, so its translation is relative and clearOrigin leaves it alone.
    EXPECT_EQ(cleared->bones[1].t.trans[2], 7.0f);
    const float mins[3] = { -4, -2, -3 }, maxs[3] = { 1, 5, 3 };
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(cleared->bones[0].t.trans[axis], 0.0f);
        EXPECT_EQ(kept->bounds[0][axis], mins[axis]);
        EXPECT_EQ(kept->bounds[1][axis], maxs[axis]);
        // A quarter of the way from 2 to 6 the root stands at x = 3, so the box moves back by 3:
        // its x range of -4 to 1 becomes -7 to -2. On y and z the root has no offset and the box
        // stays.
        float moved = axis == 0 ? 3.0f : 0.0f;
        EXPECT_FLOAT_EQ(cleared->bounds[0][axis], mins[axis] - moved);
        EXPECT_FLOAT_EQ(cleared->bounds[1][axis], maxs[axis] - moved);
    }
}

TEST_F(Skeletons, ABadAnimationLeavesTheSkeletonAsItWas)
{
    ScriptPak bad(Renderer::Test::ScriptFiles { { "bad.md5anim", "not an animation" } }, "badanim");
    (void)CapturedLog([] { (void)RE_RegisterAnimation("bad.md5anim"); });
    // Handle 0 is the default entry and 1 the one left behind by the failed load above. Neither
    // has anything to build from.
    for (int handle : { 0, 1 }) {
        auto skel = NewSkeleton();
        auto before = NewSkeleton();
        EXPECT_FALSE(RE_BuildSkeleton(skel.get(), handle, 0, 0, 0.5f, false));
        // Comparing the raw bytes covers each field and the padding, so even a partial write
        // before the refusal would be noticed.
        EXPECT_EQ(std::memcmp(skel.get(), before.get(), sizeof(refSkeleton_t)), 0);
    }
}

TEST_F(Skeletons, BlendingLerpsTranslationsAndScalesAndJoinsBounds)
{
    auto skel = NewSkeleton(), blend = NewSkeleton();
    // Only the fields that the blend reads are set by hand; the rest keeps the byte pattern.
    skel->numBones = blend->numBones = 2;
    skel->type = 1;
    // Bone 0 turns between perpendicular quaternions, whose dot product is 0, so the blend
    // rotation keeps its sign. For bone 1 the dot product is -0.8 and the sign must flip.
    const quat_t rotations[2][2] = { { { 0, 0, 0, 1 }, { 0, 0, 1, 0 } }, { { 0, 0, 0, 1 }, { 0, 0, -0.6f, -0.8f } } };
    for (int i = 0; i < 2; ++i) {
        skel->bones[i].parentIndex = static_cast<int16_t>(i - 1);
        for (int k = 0; k < 4; ++k) {
            skel->bones[i].t.rot[k] = rotations[i][0][k];
            blend->bones[i].t.rot[k] = rotations[i][1][k];
        }
        for (int axis = 0; axis < 3; ++axis) {
            skel->bones[i].t.trans[axis] = 1.0f;
            blend->bones[i].t.trans[axis] = 3.0f;
            skel->bounds[0][axis] = -1, skel->bounds[1][axis] = 1;
            blend->bounds[0][axis] = -2, blend->bounds[1][axis] = 0.5f;
        }
        skel->bones[i].t.scale = 1.0f;
        blend->bones[i].t.scale = 2.0f;
    }
    // At 0.25, translations go from 1 towards 3 and reach 1.5; scales go from 1 towards 2 and
    // reach 1.25.
    ASSERT_TRUE(RE_BlendSkeleton(skel.get(), blend.get(), 0.25f));
    // The blend does not write the type, and the parents checked below also stay as they were.
    EXPECT_EQ(skel->type, 1);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(skel->bones[i].parentIndex, i - 1);
        EXPECT_FLOAT_EQ(skel->bones[i].t.trans[1], 1.5f);
        EXPECT_FLOAT_EQ(skel->bones[i].t.scale, 1.25f);
        // The blend rotation is taken on the skeleton's hemisphere, the sum normalised.
        double r[4];
        // Each start is (0, 0, 0, 1), so the dot product is just the other rotation's w and its
        // sign decides. Bone 1 sums to (0, 0, 0.15, 0.95), with a length of about 0.962.
        double sign = rotations[i][1][3] < 0 ? -1 : 1;
        double length = 0;
        for (int k = 0; k < 4; ++k) {
            r[k] = 0.75 * rotations[i][0][k] + 0.25 * sign * rotations[i][1][k];
            length += r[k] * r[k];
        }
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(skel->bones[i].t.rot[k], r[k] / std::sqrt(length), 1e-6);
    }
    // The outer limits win on each side: -2 from the blend and 1 from the skeleton. An
    // interpolated box would have had its mins at -1.25.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(skel->bounds[0][axis], -2.0f);
        EXPECT_EQ(skel->bounds[1][axis], 1.0f);
    }

    // Bone counts that differ, or one from the game module beyond a skeleton, are refused
    // before any bone is read.
    blend->numBones = 3;
    std::string log = CapturedLog([&] { EXPECT_FALSE(RE_BlendSkeleton(skel.get(), blend.get(), 0.5f)); });
    EXPECT_NE(log.find("RE_BlendSkeleton: different number of bones 2 != 3"), std::string::npos) << log;
    // Equal counts get past the first test, so that the limit of 256 is what refuses 300.
    skel->numBones = blend->numBones = 300;
    log = CapturedLog([&] { EXPECT_FALSE(RE_BlendSkeleton(skel.get(), blend.get(), 0.5f)); });
    EXPECT_NE(log.find("RE_BlendSkeleton: more than 256 bones (300)"), std::string::npos) << log;
}

// Pairs models with animations and looks at the answer, the log and the parents that were written.
// Matching pairs fill the whole chain of parents, while refused ones differ in whether they log a
// reason.
TEST_F(Skeletons, ChecksCompareNamesAndFillParents)
{
    int model = AddModel(Renderer::Test::SimpleCubeText(), "cube.md5mesh");
    int wideModel = AddModel(MD5Fixture("mesh256"), "wide.md5mesh");
    int walk = RE_RegisterAnimation("walk.md5anim");
    int walkCase = RE_RegisterAnimation("walk_case.md5anim");
    int walkOther = RE_RegisterAnimation("walk_other.md5anim");
    int ten = RE_RegisterAnimation("ten.md5anim");
    int wide = RE_RegisterAnimation("wide.md5anim");
    ASSERT_GT(wide, 0);

    // Capitals in one joint name must not matter, and a successful check logs nothing.
    for (int anim : { walk, walkCase }) {
        auto skel = NewSkeleton();
        std::string log = CapturedLog([&] { EXPECT_TRUE(RE_CheckSkeleton(skel.get(), model, anim)); });
        EXPECT_EQ(log, "");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(skel->bones[i].parentIndex, i - 1);
    }
    // The first name that differs ends the check without a message; the parents before it
    // are filled.
    auto skel = NewSkeleton();
    std::string log = CapturedLog([&] { EXPECT_FALSE(RE_CheckSkeleton(skel.get(), model, walkOther)); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(skel->bones[0].parentIndex, -1);
    // The changed name belongs to bone 1. Bone 0 had matched and got its parent, whereas bone 1
    // still shows the byte pattern of NewSkeleton.
    EXPECT_EQ(skel->bones[1].parentIndex, 0x5a5a);

    auto wideSkel = NewSkeleton();
    EXPECT_TRUE(RE_CheckSkeleton(wideSkel.get(), wideModel, wide));
    // A full skeleton of 256 bones is still accepted, and its last parent index arrives whole.
    EXPECT_EQ(wideSkel->bones[255].parentIndex, 254);

    // A pair of handles with the warning their check must give. Handle 0 stands for the default
    // entry of either table.
    struct Case {
        int model;
        int anim;
        const char* warning;
    };
    const Case cases[] = {
        { model, ten, "RE_CheckSkeleton: model 'cube.md5mesh' has different number of bones than animation 'ten.md5anim': 3 != 1" },
        { model, 0, "RE_BuildSkeleton: bad animation '<default animation>' with handle 0" },
        { 0, walk, "RE_CheckSkeleton: '' is not a skeletal model" },
    };
    // The skeleton from above is reused, as only the answer and the log matter from here on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        log = CapturedLog([&] { EXPECT_FALSE(RE_CheckSkeleton(skel.get(), c.model, c.anim)); });
        EXPECT_NE(log.find(c.warning), std::string::npos) << log;
    }

    // Bone counts that a load never gives still answer with their warnings.
    md5Model_t* md5 = R_GetModelByHandle(model)->md5;
    // This changes the model's own record in the table, so it has to come after the checks that
    // need the real count. With 300 the check must refuse before it reads names, since the model
    // was parsed with only 3 bones.
    for (int count : { 0, 300 }) {
        md5->numBones = static_cast<uint16_t>(count);
        log = CapturedLog([&] { EXPECT_FALSE(RE_CheckSkeleton(skel.get(), model, walk)); });
        const std::string warning = count == 0 ? "RE_CheckSkeleton: 'cube.md5mesh' has no bones"
                                               : "RE_CheckSkeleton: 'cube.md5mesh' has more than 256 bones (300)";
        EXPECT_NE(log.find(warning), std::string::npos) << log;
    }
}

} // namespace
