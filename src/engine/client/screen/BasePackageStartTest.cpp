#include <gtest/gtest.h>

#include <string>

#include "engine/client/screen/RendererStart.h"
#include "engine/client/testing/BuiltBasePackage.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/FontRecords.h"

namespace {

// The client running at 1280 × 1024 with the built base package loaded.
void PrepareTheBasePackageStart()
{
    Hunk_Init(64);
    Cvar_Get("cl_running", "0", Cvar::ReadOnly);
    Cvar::SetValueForce("cl_running", "1");
    Cvar_Get("r_mode", "-1", Cvar::LegacyLatch);
    Cvar_Get("r_customwidth", "1280", Cvar::LegacyLatch);
    Cvar_Get("r_customheight", "1024", Cvar::LegacyLatch);
    ASSERT_TRUE(ClientTest::LoadBuiltBasePackage(VEXMOR_BINARY_DIR));
}

// Under the test command's display, at 1280 × 1024: with nothing but the built base package
// the start finds the bitmap font, both pictures and the TrueType console font, scaled from
// 16 points to the window.
TEST(BasePackageStart, TheStartUsesThePackagesFontAndPictures)
{
    PrepareTheBasePackageStart();
    CvarCapture capture;
    CL_StartRenderer();
    ASSERT_TRUE(CL_RendererStarted());
    ASSERT_EQ(CL_GLConfig().vidWidth, 1280);
    ASSERT_EQ(CL_GLConfig().vidHeight, 1024);
    const std::string log = capture.Text();
    for (const char* warning : { "Couldn't find image file 'gfx/2d/bigchars'", "Font file 'fonts/unifont.ttf' not found",
             "Couldn't find image file 'white'", "Couldn't find image file 'console'" })
        EXPECT_EQ(CountOccurrences(log, warning), 0u) << warning;
    const ClientDrawResources& resources = CL_DrawResources();
    EXPECT_NE(resources.charSetShader, 0);
    EXPECT_NE(resources.whiteShader, 0);
    EXPECT_NE(resources.consoleShader, 0);
    EXPECT_FALSE(resources.useLegacyConsoleFont);
    ASSERT_NE(resources.consoleFont, nullptr);
    EXPECT_EQ(resources.consoleFont->pointSize, 14);
    EXPECT_STREQ(resources.consoleFont->name, "fonts/unifont");
    CL_ShutdownRenderer(true);
    Hunk_Shutdown();
}

// Every start registers the console font again; restarts past the table's size must not
// fill it. After them the console font holds one of the 16 slots: 15 other sizes fit, the
// next is refused.
TEST(BasePackageStart, RestartsKeepOneConsoleFont)
{
    PrepareTheBasePackageStart();
    CvarCapture capture;
    CL_StartRenderer();
    ASSERT_TRUE(CL_RendererStarted());
    for (int restart = 0; restart < 17; ++restart)
        CL_VidRestartCmd();
    CL_SndRestartCmd();
    ASSERT_TRUE(CL_RendererStarted());
    EXPECT_EQ(CountOccurrences(capture.Text(), "Too many fonts registered already."), 0u);
    const fontInfo_t* consoleFont = CL_DrawResources().consoleFont;
    ASSERT_NE(consoleFont, nullptr);
    EXPECT_EQ(consoleFont->pointSize, 14);

    const refexport_t& re = CL_Renderer();
    EXPECT_EQ(re.RegisterFont("fonts/unifont.ttf", 14), consoleFont);
    for (int size : { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16 })
        EXPECT_NE(re.RegisterFont("fonts/unifont.ttf", size), nullptr) << size;
    const std::string refused = CapturedLog([&] { EXPECT_EQ(re.RegisterFont("fonts/unifont.ttf", 17), nullptr); });
    EXPECT_EQ(CountOccurrences(refused, "RE_RegisterFont: Too many fonts registered already."), 1u) << refused;
    CL_ShutdownRenderer(true);
    Hunk_Shutdown();
}

} // namespace
