/*
 * Runs the shader listing over four hand-made shaders and compares the printed text. The fixture
 * points the global shader table at records and stages it owns, in handle order and in a different
 * sort order. List sets the command's arguments, runs the command and returns the log from the
 * first dashed line on. One test compares the entire listing, the other how a pattern and the
 * sorted order change rows and totals.
 */
#include "engine/renderer/shader/ListShaders.h"

#include <array>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/testing/LogLines.h"

namespace {

using testing::HasSubstr;
using testing::Not;

class ListShaders : public Renderer::Test::ImageTableFixture {
protected:
    void SetUp() override
    {
        ImageTableFixture::SetUp();
        // Sort 4 is listed as OPAQUE, 16 as BLEND1 and 3 as ENV_FOG. The third shader has no
        // stages and is a default one, which covers the "-" row and the "(DEFAULTED)" mark.
        Make(0, "textures/a", SHADER_3D_STATIC, 4.0f, true, false, { ST_DIFFUSEMAP, ST_NORMALMAP });
        Make(1, "gfx/b", SHADER_2D, 16.0f, false, false, { ST_COLORMAP });
        Make(2, "Missing", SHADER_2D, 3.0f, false, true, {});
        // Type 7, sort 16.5 and stage type 40 have no names, so each must give a blank cell and a
        // debug message.
        Make(3, "odd", 7, 16.5f, false, false, { 40, ST_ATTENUATIONMAP_XZ, ST_LIGHTMAP });
        ShaderTable& table = R_ShaderTable();
        table.numShaders = 4;
        // Differs from handle order so that the two listings can be told apart: handle 2 comes
        // first.
        const int kSorted[] = { 2, 0, 1, 3 };
        for (int i = 0; i < 4; ++i)
            table.sortedShaders[i] = &m_shaders[size_t(kSorted[i])];
    }
    void TearDown() override
    {
        Cmd::legacyArgs.clear();
        ImageTableFixture::TearDown();
    }

    // Call it once per handle, since stages are appended to those already there. The shader table
    // receives a plain pointer to the fixture's record, valid only while the fixture lives.
    void Make(int handle, const char* name, int type, float sort, bool interactLight, bool isDefault,
        const std::vector<int>& stageTypes)
    {
        shader_t& shader = m_shaders[size_t(handle)];
        Zk_strncpyz(shader.name, name, sizeof(shader.name));
        shader.handle = handle;
        shader.shaderType = type;
        shader.shaderSort = sort;
        shader.interactLight = interactLight;
        shader.isDefault = isDefault;
        std::vector<shaderStage_t>& stages = m_stages[size_t(handle)];
        for (int stageType : stageTypes)
            stages.emplace_back().stageType = stageType;
        // Taken only after the last stage is added, because a growing vector moves its elements
        // and would leave these pointers dangling. Without stages both are equal.
        shader.stageList = stages.data();
        shader.stageEnd = stages.data() + stages.size();
        R_ShaderTable().shaders[handle] = &shader;
    }

    static std::string List(std::vector<std::string> args)
    {
        Cmd::legacyArgs = std::move(args);
        CaptureTarget capture;
        R_ShaderList_f();
        std::string log = capture.Text();
        // Drops whatever was logged before the table. Without any dashes find gives npos and
        // substr throws, which fails the test.
        return log.substr(log.find("---"));
    }

    std::array<shader_t, 4> m_shaders {};
    std::array<std::vector<shaderStage_t>, 4> m_stages;
};

// Written out by hand instead of computed, so a changed column width shows up as a difference.
const std::string kCaption
    = "num   shaderType shaderSort     stageType              interactLight stageNumber:shaderName";

TEST_F(ListShaders, PrintsALinePerStageByHandle)
{
    const std::string dashes(kCaption.size(), '-');
    std::string log = List({ "listShaders" });
    // Debug messages fall between the rows, so the listing is compared without them and they are
    // looked up in the full log below.
    const std::string listing = Renderer::Test::WithoutDebugLines(log);
    EXPECT_EQ(listing,
        dashes + "\n" + kCaption + "\n" + dashes + "\n"
            + "0     3D_STATIC  OPAQUE         DIFFUSEMAP             INTERACTLIGHT 0:textures/a\n"
            + "0     3D_STATIC  OPAQUE         NORMALMAP              INTERACTLIGHT 1:textures/a\n"
            + "1     2D         BLEND1         COLORMAP                             0:gfx/b\n"
            + "2     2D         ENV_FOG                                             -:Missing (DEFAULTED)\n"
            + "3                                                                    0:odd\n"
            + "3                               ATTENUATIONMAP_XZ                    1:odd\n"
            + "3                               LIGHTMAP                             2:odd\n"
            + dashes + "\n" + "4 total shaders, 6 total stages, largest shader has 3 stages\n" + dashes + "\n");
    EXPECT_THAT(log, HasSubstr("Undocumented shader type 7 for shader odd\n"));
    EXPECT_THAT(log, HasSubstr("Undocumented shader sort 16.500000 for shader odd\n"));
    EXPECT_THAT(log, HasSubstr("Undocumented stage type 40 for shader stage odd:0\n"));
    // Each column starts after the previous width and one blank: 5 + 1 = 6, then 6 + 10 + 1 = 17,
    // 17 + 14 + 1 = 32 and 32 + 22 + 1 = 55.
    EXPECT_EQ(kCaption.find("shaderType"), 6u);
    EXPECT_EQ(kCaption.find("shaderSort"), 17u);
    EXPECT_EQ(kCaption.find("stageType"), 32u);
    EXPECT_EQ(kCaption.find("interactLight"), 55u);
}

TEST_F(ListShaders, APatternHidesShadersButNotFromTheTotal)
{
    // Letter case ignored; with a second argument the number is the sort position.
    std::string log = List({ "listShaders", "*I*", "sorted" });
    // Only "Missing" contains an i. It has handle 2 but is printed as 0, its place in the sorted
    // order.
    EXPECT_THAT(log, HasSubstr("\n0     2D         ENV_FOG  "));
    EXPECT_THAT(log, Not(HasSubstr("textures/a")));
    EXPECT_THAT(log, Not(HasSubstr("gfx/b")));
    EXPECT_THAT(log, Not(HasSubstr("odd")));
    // The three hidden shaders still count towards the 4, while the stage totals cover only
    // "Missing", which has none.
    EXPECT_THAT(log, HasSubstr("\n4 total shaders, 0 total stages, largest shader has 0 stages\n"));

    // The capital pattern must find "gfx/b", and without a second argument its row shows handle 1.
    log = List({ "listShaders", "GFX/*" });
    EXPECT_THAT(log, HasSubstr("\n1     2D         BLEND1 "));
    EXPECT_THAT(log, HasSubstr("\n4 total shaders, 1 total stages, largest shader has 1 stages\n"));
}

} // namespace
