/*
 * Registers MD5 animations from small generated paks and checks what the animation table then
 * holds. The registrations go through RE_RegisterAnimation, mostly with the log captured, and the
 * results are read back through the handle functions or straight from the md5Animation_t behind
 * the entry. The table is shared by the whole program, so the fixture rebuilds it for each test
 * and the expected handles count up from 1, after the default entry. Failures matter as much as
 * loads here: a name that could not be read keeps its entry, and asking again gives 0 without
 * another message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/model/SkelAnimation.h"
#include "engine/renderer/testing/MD5Fixtures.h"
#include "engine/renderer/testing/ScriptPak.h"

namespace {

using Renderer::Test::MD5Fixture;
using Renderer::Test::ScriptPak;
using Sys::detail::DropMessage;

// The fault tables repeat one warning text faster than the spam suppression lets through.
class Animations : public testing::Test {
protected:
    // The hunk has to exist before R_InitAnimations, which appends the default entry as a hunk
    // record.
    void SetUp() override
    {
        Hunk_Init(64);
        R_InitAnimations();
        Cvar::SetValue("logs.suppression.enabled", "off");
    }
    // Suppression is switched on again so that the setting does not carry over into later tests.
    void TearDown() override
    {
        Cvar::SetValue("logs.suppression.enabled", "on");
        Hunk_Shutdown();
    }

    // The handle starts at -1, which is neither a failure (0) nor a loaded entry, so a
    // registration that never assigned it would show up. The log is replaced on each call, so an
    // empty one speaks for the latest call alone.
    int Register(const char* name, std::string& log)
    {
        int handle = -1;
        log = CapturedLog([&] { handle = RE_RegisterAnimation(name); });
        return handle;
    }
};

TEST_F(Animations, AnAnimationRegistersOnceWithItsFramesAndRate)
{
    ScriptPak pak({ { "models/walk.md5anim", MD5Fixture("anim3") }, { "models/run.md5anim", MD5Fixture("anim10") },
        { "models/wide.md5anim", MD5Fixture("anim256") } });
    ASSERT_TRUE(pak.Made());
    std::string log;
    // Handle 0 belongs to the default entry, so the first registration gets 1.
    int walk = Register("models/walk.md5anim", log);
    EXPECT_EQ(walk, 1) << log;
    EXPECT_EQ(RE_AnimNumFrames(walk), 3);
    EXPECT_EQ(RE_AnimFrameRate(walk), 24);
    EXPECT_EQ(R_GetAnimationByHandle(walk)->type, AT_MD5);
    // Another spelling of the same name finds the existing entry. That the next new name gets
    // handle 2 shows that no record was spent on it.
    EXPECT_EQ(Register("MODELS/Walk.md5anim", log), walk);
    int run = Register("models/run.md5anim", log);
    EXPECT_EQ(run, 2);
    EXPECT_EQ(RE_AnimFrameRate(run), 15);

    // Channel 2 has componentsBits 9, that is COMPONENT_BIT_TX (1) and COMPONENT_BIT_QX (8). Its
    // values start at offset 6, so translation x is components[6] and rotation x is components[7],
    // the value read from frame 2 below. The base w is rebuilt from x, y and z with a negative
    // sign: their squares sum to 0.01 here.
    const auto* md5 = static_cast<const md5Animation_t*>(R_GetAnimationByHandle(walk)->data);
    ASSERT_EQ(md5->numChannels, 3);
    EXPECT_EQ(md5->channels[2].parentIndex, 1);
    EXPECT_EQ(md5->channels[2].componentsBits, 9);
    EXPECT_EQ(md5->channels[2].componentsOffset, 6);
    EXPECT_FLOAT_EQ(md5->channels[2].baseQuat[3], -std::sqrt(1.0f - 0.01f));
    EXPECT_EQ(md5->frames[2].bounds[0][0], -3.0f);
    EXPECT_EQ(md5->frames[2].components[7], 0.1f);

    // Each frame's values above ran over two lines. 256 joints keep their count and parents.
    int wide = Register("models/wide.md5anim", log);
    // The reads below need a real md5Animation_t behind the handle, so a failed load must end the
    // test here.
    ASSERT_GT(wide, 0) << log;
    EXPECT_EQ(static_cast<const md5Animation_t*>(R_GetAnimationByHandle(wide)->data)->numChannels, 256);
    // In a signed byte 254 would turn into -2 and pass for a root, and in an unsigned byte the
    // count 256 would become 0.
    EXPECT_EQ(static_cast<const md5Animation_t*>(R_GetAnimationByHandle(wide)->data)->channels[255].parentIndex, 254);
}

TEST_F(Animations, EachFaultWarnsAndAnswersZeroNowAndLater)
{
    // The first three fields choose the text MD5Fixture writes; the last is the specific warning
    // its registration must log.
    struct Case {
        const char* fixture;
        const char* token;
        const char* replacement;
        const char* warning;
    };
    // In the row with components 6 to 7, a count of 7 allows indices 0 to 6, so the channel's
    // second value lies one past the end.
    const Case cases[] = {
        { "anim3_version11", "", "", "RE_RegisterAnimation: 'a.md5anim' has wrong version (11 should be 10)" },
        { "anim3_noframes", "", "", "model 'a.md5anim' has animation with no frames" },
        { "anim3_frame_order", "", "", "RE_RegisterAnimation: expected '1' found '2' in model 'a.md5anim'" },
        { "anim3_components_past_count", "", "",
            "RE_RegisterAnimation: 'a.md5anim' has channel 'joint1' with components 6 to 7 while numAnimatedComponents is 7" },
        { "anim3", "MD5Version", "MD5version", "RE_RegisterAnimation: unknown fileid for 'a.md5anim'" },
        { "anim3", "numFrames", "", "RE_RegisterAnimation: expected 'numFrames' found 'bogus' in model 'a.md5anim'" },
        { "anim3", "numJoints", "", "RE_RegisterAnimation: expected 'numJoints' found 'bogus' in model 'a.md5anim'" },
        { "anim3", "frameRate", "", "RE_RegisterAnimation: expected 'frameRate' found 'bogus' in model 'a.md5anim'" },
        { "anim3", "numAnimatedComponents", "",
            "RE_RegisterAnimation: expected 'numAnimatedComponents' found 'bogus' in model 'a.md5anim'" },
        { "anim3", "hierarchy", "", "RE_RegisterAnimation: expected 'hierarchy' found 'bogus' in model 'a.md5anim'" },
        { "anim3", "{", "", "RE_RegisterAnimation: expected '{' found 'bogus' in model 'a.md5anim'" },
        { "anim3", "}", "", "RE_RegisterAnimation: expected '}' found 'bogus' in model 'a.md5anim'" },
        { "anim3", "bounds", "", "RE_RegisterAnimation: expected 'bounds' found 'bogus' in model 'a.md5anim'" },
        { "anim3", "(", "", "RE_RegisterAnimation: expected '(' found 'bogus' in model 'a.md5anim'" },
        { "anim3", ")", "", "RE_RegisterAnimation: expected ')' found 'bogus' in model 'a.md5anim'" },
        { "anim3", "baseframe", "", "RE_RegisterAnimation: expected 'baseframe' found 'bogus' in model 'a.md5anim'" },
        { "anim3", "frame", "", "RE_RegisterAnimation: expected 'frame' found 'bogus' in model 'a.md5anim'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.token);
        // Each row reuses the name 'a.md5anim'. Without an emptied table the second row would get
        // the remembered failure: 0 at once, with no warning to compare.
        R_InitAnimations();
        ScriptPak pak({ { "a.md5anim", MD5Fixture(c.fixture, c.token, c.replacement) } });
        std::string log;
        int handle = Register("a.md5anim", log);
        EXPECT_EQ(handle, 0);
        // The parser's own reason comes first, then the general message of the registration.
        EXPECT_TRUE(LinesInOrder(log, { c.warning, "couldn't load 'a.md5anim'" }));
        // The failed name still occupies entry 1, marked AT_BAD, and such an entry reports no
        // frames.
        EXPECT_EQ(R_GetAnimationByHandle(1)->type, AT_BAD);
        EXPECT_EQ(RE_AnimNumFrames(1), 0);
        // The second request is answered from the table. The empty log shows that the text is not
        // parsed again.
        EXPECT_EQ(Register("a.md5anim", log), 0);
        EXPECT_EQ(log, "");
    }
}

TEST_F(Animations, NamesAndTheTableLimitAreCheckedFirst)
{
    std::string log;
    EXPECT_EQ(Register("", log), 0);
    EXPECT_NE(log.find("Empty name passed to RE_RegisterAnimation"), std::string::npos) << log;
    // One character more than the 63 that an entry's name can hold.
    EXPECT_EQ(Register(std::string(64, 'a').c_str(), log), 0);
    EXPECT_NE(log.find("Animation name exceeds MAX_QPATH"), std::string::npos) << log;
    // A name refused for its form takes no entry, so the default one is still alone.
    EXPECT_EQ(R_AnimationTable().numAnimations, 1);

    // An IQM animation name is not read here, even when such a file exists.
    ScriptPak pak({ { "models/a.iqm:run", MD5Fixture("anim3") } });
    // Unlike the two refused names, this one does take an entry, marked AT_BAD, and it does so
    // silently.
    EXPECT_EQ(Register("models/a.IQM:run", log), 0);
    EXPECT_EQ(log, "");
    EXPECT_EQ(R_AnimationTable().numAnimations, 2);
    EXPECT_EQ(R_GetAnimationByHandle(1)->type, AT_BAD);

    // R_AllocAnimation leaves the limit to its callers, so the loop stops at kMaxAnimations
    // itself. The count serves as the name, which keeps the names distinct: "2", "3" and so on up
    // to "4095".
    while (R_AnimationTable().numAnimations < kMaxAnimations)
        (void)R_AllocAnimation(std::to_string(R_AnimationTable().numAnimations).c_str());
    // With the table full, a new name must be refused before anything is appended.
    EXPECT_EQ(Register("models/new.md5anim", log), 0);
    EXPECT_NE(log.find("RE_RegisterAnimation: R_AllocAnimation() failed for 'models/new.md5anim'"), std::string::npos) << log;
}

TEST_F(Animations, ABadChannelParentDropsAndLeavesABadEntry)
{
    ScriptPak pak({ { "p.md5anim", MD5Fixture("anim3_bad_parent") } });
    // DropMessage catches the drop and hands back its text. With two bones the valid parent
    // indices are 0 and 1, besides -1 for a root, so 2 is the first bad one.
    std::string drop = DropMessage([] { (void)RE_RegisterAnimation("p.md5anim"); });
    EXPECT_EQ(drop, "RE_RegisterAnimation: 'p.md5anim' has channel 'root' with bad parent index 2 while numBones is 2");
    // The half-read entry is no loaded animation.
    EXPECT_EQ(R_GetAnimationByHandle(1)->type, AT_BAD);
    EXPECT_EQ(RE_AnimNumFrames(1), 0);
    // The name is already in the table, so this answers 0 instead of reading the file and dropping
    // a second time.
    EXPECT_EQ(RE_RegisterAnimation("p.md5anim"), 0);
}

TEST_F(Animations, HandlesOutOfRangeGiveTheDefaultEntryAndTheListingFollowsHandles)
{
    // Only entry 0 exists at this point, so -1 and 1 are the nearest handles on either side of the
    // range.
    for (int handle : { -1, 1 }) {
        skelAnimation_t* anim = nullptr;
        std::string log = CapturedLog([&] { anim = R_GetAnimationByHandle(handle); });
        EXPECT_EQ(anim, R_AnimationTable().animations[0]);
        EXPECT_NE(log.find("R_GetAnimationByHandle: index=" + std::to_string(handle) + " out of range"), std::string::npos) << log;
    }
    ScriptPak pak({ { "b.md5anim", MD5Fixture("anim10") } });
    ASSERT_EQ(RE_RegisterAnimation("b.md5anim"), 1);
    (void)R_AllocAnimation("c.md5anim");
    // One loaded entry and one that was merely allocated are both listed, in handle order. The
    // total of 3 includes the default entry.
    std::string log = CapturedLog(R_ListAnimationsCmd);
    EXPECT_TRUE(LinesInOrder(log, { "'<default animation>'", "'b.md5anim'", "'c.md5anim'", "       3 : Total animations" })) << log;
}

} // namespace
