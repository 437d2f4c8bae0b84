/*
 * Checks remapping by name, the splitting of the alternative-shader words, and the handles a
 * finished shader stores for its alternatives. The remap tests register implicit shaders from
 * files added to the fixture, call R_RemapShader and read remapTarget straight from the shaders.
 * The token test needs no fixture, as it only sets a text and reads its words back.
 */
#include "engine/renderer/shader/ShaderRemap.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/shader/AltShaderTokens.h"
#include "engine/renderer/shader/ShaderFinish.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/shader/detail/WorkShader.h"
#include "engine/renderer/testing/ImageTableFixture.h"

namespace {

using Renderer::Test::ImageTableFixture;
using testing::HasSubstr;

using ShaderRemap = ImageTableFixture;

TEST_F(ShaderRemap, RefusedRemapsWarnAndChangeNothing)
{
    AddFile("r/old");
    AddFile("r/new");
    AddFile("r/sprite");
    shader_t* old = R_FindShader("r/old", SHADER_3D_STATIC, 0);
    shader_t* sprite = R_FindShader("r/sprite", SHADER_3D_STATIC, 0);
    // Set by hand, since an implicit shader has no script to give it a sprite mode; the last row
    // needs the two modes to differ.
    sprite->autoSpriteMode = 1;
    struct Case {
        const char* from;
        const char* to;
        const char* warning;
    };
    const Case kCases[] = {
        { "r/missing", "r/new", "R_RemapShader: shader r/missing not found" },
        { "r/old", "r/gone", "R_RemapShader: new shader r/gone not found" },
        { "r/old", "r/sprite", "R_RemapShader: shaders r/old and r/sprite have different autoSprite modes" },
    };
    // The rows share the same shaders, so a target set wrongly by one row would also show in those
    // after it.
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.warning);
        std::string log = CapturedLog([&] { R_RemapShader(row.from, row.to, "ignored"); });
        EXPECT_THAT(log, HasSubstr(std::string("Warn: ") + row.warning + "\n"));
        EXPECT_EQ(old->remapTarget, nullptr);
        EXPECT_EQ(sprite->remapTarget, nullptr);
    }
}

TEST_F(ShaderRemap, EveryShaderOfTheNameIsRemappedAndOntoItselfCleared)
{
    AddFile("r/wall");
    AddFile("r/glass");
    // The same name under two types gives two shaders in one hash chain, the 3-D one registered
    // last.
    shader_t* flat = R_FindShader("r/wall", SHADER_2D, 0);
    shader_t* solid = R_FindShader("r/wall", SHADER_3D_STATIC, 0);
    shader_t* glass = R_FindShader("r/glass", SHADER_3D_STATIC, 0);

    // The extension is stripped before the lookup, so both "r/wall" shaders are redirected.
    R_RemapShader("r/wall.tga", "r/glass", nullptr);
    EXPECT_EQ(flat->remapTarget, glass);
    EXPECT_EQ(solid->remapTarget, glass);
    EXPECT_EQ(glass->remapTarget, nullptr);

    R_RemapShader("r/glass", "r/glass", nullptr);
    EXPECT_EQ(glass->remapTarget, nullptr);
    // The first shader of the name stands for the new one: here the newest, the 3-D one.
    R_RemapShader("r/wall", "r/wall", nullptr);
    EXPECT_EQ(solid->remapTarget, nullptr);
    // The 2-D shader is not the target itself, so it is pointed at the 3-D one instead of being
    // cleared.
    EXPECT_EQ(flat->remapTarget, solid);
}

TEST(AltShaderTokens, KeepsAt1023CharactersAndSplitsAtCommas)
{
    R_SetAltShaderTokens("red,blue,,green");
    EXPECT_STREQ(R_AltShaderToken(1), "red");
    EXPECT_STREQ(R_AltShaderToken(2), "blue");
    // An empty word ends the list.
    EXPECT_EQ(R_AltShaderToken(3), nullptr);
    // "green" stands after the empty word and so cannot be reached.
    EXPECT_EQ(R_AltShaderToken(4), nullptr);

    // The text has 1027 characters and 1023 are kept: 1020 letters, the comma and "ab".
    const std::string longText = std::string(1020, 'w') + ",abcdef";
    R_SetAltShaderTokens(longText.c_str());
    EXPECT_EQ(std::string(R_AltShaderToken(1)), std::string(1020, 'w'));
    EXPECT_STREQ(R_AltShaderToken(2), "ab");
    EXPECT_EQ(R_AltShaderToken(3), nullptr);

    R_SetAltShaderTokens("");
    EXPECT_EQ(R_AltShaderToken(1), nullptr);
}

TEST_F(ShaderRemap, FinishedShadersStoreTheHandlesOfTheirAlternatives)
{
    AddFile("alt/winter");
    char winter[] = "alt/winter";
    char missing[] = "alt/missing";
    const int winterHandle = RE_RegisterShader("alt/winter", 0);
    // A handle above 0 is needed to tell a resolved alternative from the 0 expected for a missing
    // one.
    ASSERT_GT(winterHandle, 0);

    WorkShader& work = R_WorkShader();
    // The work shader is shared state, so it and its stages are reset before the definition is
    // filled in by hand.
    work.shader = shader_t {};
    R_ClearShaderStages();
    Zk_strncpyz(work.shader.name, "alt/base", sizeof(work.shader.name));
    work.shader.shaderType = SHADER_2D;
    work.shader.whenAlternatives[0].index = 0;
    // Slots 2 and 5 carry a name with index -1, and FinishShader must replace that index with a
    // handle. Slot 2 gets the handle registered above, slot 5 gets 0 because no file backs its
    // name, and the unnamed slot 1 stays 0.
    work.shader.whenAlternatives[2] = { winter, -1 };
    work.shader.whenAlternatives[5] = { missing, -1 };
    work.stages[0].enabled = true;
    shader_t* base = FinishShader();

    EXPECT_EQ(base->whenAlternatives[2].index, winterHandle);
    EXPECT_EQ(base->whenAlternatives[5].index, 0);
    EXPECT_EQ(base->whenAlternatives[1].index, 0);
    EXPECT_EQ(base->whenAlternatives[1].name, nullptr);
    EXPECT_TRUE(R_FindShader("alt/missing", SHADER_2D, 0)->isDefault);
}

} // namespace
