#include <gtest/gtest.h>

#include <string>

#include "engine/client/console/ConsoleEditLine.h"
#include "engine/client/input/InputStart.h"
#include "engine/client/screen/RendererStart.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "engine/filesystem/testing/TestTree.h"
#include "engine/sys/GLimp.h"

namespace {

// The renderer's frame records take the engine's default hunk.
constexpr int kHunkMegs = 256;

void SetClientRunning(const char* value)
{
    Cvar_Get("cl_running", "0", Cvar::ReadOnly);
    Cvar::SetValueForce("cl_running", value);
}

// Under the test command's display: the renderer is reached through its table, its input is
// the client's, and a start while it runs does nothing.
TEST(RendererStart, TheClientStartsAndStopsTheRendererThroughItsTable)
{
    Hunk_Init(kHunkMegs);
    CvarCapture capture;
    SetClientRunning("1");
    CL_StartRenderer();
    ASSERT_TRUE(CL_RendererStarted());
    ASSERT_NE(GLimp_Window(), nullptr);
    EXPECT_EQ(IN_Window(), GLimp_Window());
    EXPECT_NE(CL_Renderer().Shutdown, nullptr);
    EXPECT_GT(CL_GLConfig().vidWidth, 0);
    EXPECT_EQ(CL_GLConfig().vidHeight, GLimp_Config().vidHeight);
    EXPECT_EQ(CL_GLConfig2().allExtensions, GLimp_Config2().allExtensions);
    EXPECT_TRUE(Cmd::CommandExists("gfxinfo"));
    EXPECT_TRUE(Cmd::CommandExists("listModes"));
    EXPECT_TRUE(LinesInOrder(capture.Text(), { "Calling GetRefAPI…", "GL_RENDERER: llvmpipe" }));

    CL_StartRenderer();
    EXPECT_EQ(CountOccurrences(capture.Text(), "GL_RENDERER: llvmpipe"), 1u);

    // The window kept: started again on the same window.
    SDL_Window* window = GLimp_Window();
    CL_ShutdownRenderer(false);
    EXPECT_FALSE(CL_RendererStarted());
    EXPECT_EQ(CL_Renderer().BeginRegistration, nullptr);
    EXPECT_EQ(GLimp_Window(), window);
    Hunk_Clear();
    CL_StartRenderer();
    EXPECT_EQ(GLimp_Window(), window);
    EXPECT_EQ(CountOccurrences(capture.Text(), "GL_RENDERER: llvmpipe"), 2u);

    CL_ShutdownRenderer(true);
    EXPECT_EQ(GLimp_Window(), nullptr);
    EXPECT_EQ(IN_Window(), nullptr);
    EXPECT_FALSE(Cmd::CommandExists("gfxinfo"));
    CL_ShutdownRenderer(true);
    Hunk_Shutdown();
}

// A 2×2 uncompressed true-colour TGA image.
std::string SmallImage()
{
    std::string image(18, '\0');
    image[2] = 2;
    image[12] = 2;
    image[14] = 2;
    image[16] = 24;
    return image + std::string(2 * 2 * 3, '\x7f');
}

// The start registers what the client draws with. The console font's file is only looked
// for: missing, it warns; present, the renderer's refusal to load it is silent; either way
// (and with no name at all) the bitmap font stays.
TEST(RendererStart, RegistersTheClientsShadersAndConsoleFont)
{
    Hunk_Init(kHunkMegs);
    SetClientRunning("1");
    FS::Test::TestTree dir;
    for (const char* image : { "gfx/2d/bigchars.tga", "white.tga", "console.tga" })
        dir.Write(std::string("images/") + image, SmallImage());
    dir.Write("images/fonts/present.ttf", "not a font");
    ASSERT_TRUE(FS::Test::MakeZip(dir.Path("images.kzp"), dir.Path("images")));
    FS::PakPath::LoadPak({ "images", "1", std::nullopt, FS::PAK_ZIP, dir.Path("images.kzp") }, std::nullopt, "",
        FS::PakPath::Dependencies::Skip);
    struct Row {
        const char* font;
        bool warns;
    };
    for (const Row& row : { Row { "fonts/unifont.ttf", true }, Row { "fonts/present.ttf", false }, Row { "", false } }) {
        SCOPED_TRACE(row.font);
        Cvar_Get("cl_consoleFont", "fonts/unifont.ttf", Cvar::LegacyLatch);
        Cvar::SetValue("cl_consoleFont", row.font);
        CvarCapture capture;
        CL_StartRenderer();
        ASSERT_TRUE(CL_RendererStarted());
        const ClientDrawResources& resources = CL_DrawResources();
        EXPECT_NE(resources.charSetShader, 0);
        EXPECT_NE(resources.whiteShader, 0);
        EXPECT_NE(resources.consoleShader, 0);
        EXPECT_NE(resources.whiteShader, resources.consoleShader);
        EXPECT_TRUE(resources.useLegacyConsoleFont);
        EXPECT_EQ(resources.consoleFont, nullptr);
        EXPECT_EQ(CountOccurrences(capture.Text(), "Font file '"), row.warns ? 1u : 0u) << capture.Text();
        if (row.warns) {
            EXPECT_EQ(CountOccurrences(capture.Text(), "Font file 'fonts/unifont.ttf' not found"), 1u) << capture.Text();
        }
        EXPECT_EQ(g_consoleField.GetWidth(), CL_GLConfig().vidWidth / 8 - 2);
        for (const char* name : { "cl_consoleFont", "cl_consoleFontSize", "cl_consoleFontScaling" })
            EXPECT_TRUE(Cvar_FindVar(name)->flags & Cvar::LegacyLatch) << name;
        EXPECT_TRUE(CL_SoundStarted());
        CL_ShutdownRenderer(true);
    }
    Hunk_Shutdown();
}

TEST(RendererStart, ConsoleFontSizeFollowsTheWindowOnlyWhenScaling)
{
    struct Row {
        int size;
        bool scaling;
        int width;
        int height;
        int points;
    };
    const Row rows[] = {
        { 16, false, 64, 48, 16 },
        { 16, true, 1920, 1080, 16 },
        { 16, true, 1280, 720, 10 },
        { 16, true, 720, 1280, 10 },
        { 16, true, 100, 89, 0 },
        { 16, true, 179, 1000, 1 },
        { 2147483647, true, 4000, 4000, 2147483647 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size << " " << row.scaling << " " << row.width << "x" << row.height);
        EXPECT_EQ(CL_ConsoleFontPointSize(row.size, row.scaling, row.width, row.height), row.points);
    }
}

// While the client is not running nothing starts, not even audio; a restart asked for then
// (a configuration file run before the renderer's start) has nothing to stop.
TEST(RendererStart, NothingStartsBeforeTheClientRuns)
{
    Hunk_Init(kHunkMegs);
    SetClientRunning("0");
    CvarCapture capture;
    CL_StartRenderer();
    EXPECT_FALSE(CL_RendererStarted());
    EXPECT_FALSE(CL_SoundStarted());
    CL_VidRestartCmd();
    CL_SndRestartCmd();
    EXPECT_FALSE(CL_RendererStarted());
    EXPECT_EQ(GLimp_Window(), nullptr);
    EXPECT_EQ(CountOccurrences(capture.Text(), "Calling GetRefAPI"), 0u);
    Hunk_Shutdown();
}

// "vid_restart" makes a new window and renderer.
TEST(RendererStart, VidRestartRecreatesTheWindowAndRenderer)
{
    Hunk_Init(kHunkMegs);
    SetClientRunning("1");
    CvarCapture capture;
    CL_StartRenderer();
    ASSERT_TRUE(CL_RendererStarted());
    // The window's logger exists once the first window does.
    Cvar::SetValue("logs.level.glconfig", "debug");
    CL_VidRestartCmd();
    ASSERT_TRUE(CL_RendererStarted());
    ASSERT_NE(GLimp_Window(), nullptr);
    EXPECT_TRUE(LinesInOrder(capture.Text(), { "Destroying ", "window created at", "GL_RENDERER: llvmpipe" }));
    EXPECT_EQ(IN_Window(), GLimp_Window());
    EXPECT_TRUE(CL_SoundStarted());
    EXPECT_EQ(CountOccurrences(capture.Text(), "GL_RENDERER: llvmpipe"), 2u);
    EXPECT_EQ(CountOccurrences(capture.Text(), "Couldn't initialize the audio subsystem."), 2u);
    CL_SndRestartCmd();
    EXPECT_TRUE(CL_RendererStarted());
    EXPECT_EQ(CountOccurrences(capture.Text(), "GL_RENDERER: llvmpipe"), 3u);
    CL_ShutdownRenderer(true);
    Hunk_Shutdown();
}

} // namespace
