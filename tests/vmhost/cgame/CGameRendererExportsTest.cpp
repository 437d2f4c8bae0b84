// The renderer's shader and entity-text entries as the test cgame reaches them through its
// system calls, on a real map of the OpenArena data, under the test command's display.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/input/CGameInput.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/renderer/shader/AltShaderTokens.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "tests/vmhost/GameHost.h"
#include "tests/vmhost/cgame/StartCGame.h"
#include "tests/vmhost/game/CGame.h"

namespace {

class CGameRendererExportsTest : public ModuleTest::ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        PrepareClientForCGame("3");
        FS::PakPath::LoadPak({"data", "", std::nullopt, FS::PAK_ZIP, FS::Test::kGameDataPak}, std::nullopt, "",
            FS::PakPath::Dependencies::Skip);
    }
    void TearDown() override
    {
        cgvm.Stop();
        Client::CGameInput() = {};
        // The world goes with the renderer: the next test's start has none.
        CL_ShutdownRenderer(false);
        Hunk_Clear();
        FS::PakPath::ClearPaks();
        ModuleFixture::TearDown();
    }
};

TEST_F(CGameRendererExportsTest, TheCGamesShaderAndEntityCallsReachTheRenderer)
{
    StartCGameWith("cgame-exports");
    Client::Game().configstrings[0] = "\\mapname\\hydronex2";
    CaptureTarget capture;
    CL_InitCGame();

    // The whole entity text, then the empty token with false, then the first again.
    const std::string walk = LineWith(capture, "testcgame entity ");
    EXPECT_NE(walk.find("first={ last=} end= again={"), std::string::npos) << capture.Text();
    const size_t count = walk.find("tokens=");
    ASSERT_NE(count, std::string::npos) << capture.Text();
    EXPECT_GT(std::stoi(walk.substr(count + 7)), 100) << walk;

    EXPECT_NE(LineWith(capture, std::string("testcgame shader name=") + TestModule::CGame::kRemapFrom), "")
        << capture.Text();
    const refexport_t& re = CL_Renderer();
    const shader_t* from = R_GetShaderByHandle(re.RegisterShader(TestModule::CGame::kRemapFrom, 0));
    const shader_t* to = R_GetShaderByHandle(re.RegisterShader(TestModule::CGame::kRemapTo, 0));
    ASSERT_FALSE(to->isDefault);
    EXPECT_EQ(from->remapTarget, to);
    EXPECT_STREQ(R_AltShaderToken(2), "blue");
}

// The cgame has no call of its own for dynamic shaders: the table's entry is what a caller
// meets.
TEST_F(CGameRendererExportsTest, DynamicShaderTextsAreKeptOncePerName)
{
    StartCGameWith("cgame");
    const refexport_t& re = CL_Renderer();
    struct Row {
        const char* name;
        const char* text;
        bool accepted;
    };
    for (const Row& row : std::vector<Row> {
             {"dyn/one", "dyn/one { }", true},
             {"dyn/one", "dyn/one { }", false},
             {"dyn/one", nullptr, true},
             {"dyn/one", "dyn/one { }", true},
             {nullptr, nullptr, true},
         }) {
        SCOPED_TRACE(std::string(row.name ? row.name : "(null)") + " " + (row.text ? row.text : "(null)"));
        EXPECT_EQ(re.LoadDynamicShader(row.name, row.text), row.accepted);
    }
}

} // namespace
