/*
 * Runs the screenshot commands against a live renderer and checks what they print, what they queue
 * and what ends up on disk. The usual path is BeginFrame, a console command that only queues, then
 * EndFrame, which runs the list and writes the file, so checks placed before and after EndFrame
 * tell the two stages apart. Pixel tests first queue a command that draws a known pattern and then
 * compare the files with it, partly through ImageMagick and Python. A second fixture repeats the
 * essential check with the list run on the render thread. The clock is fixed, so numbered names
 * are predictable.
 */
#include <SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdRegistry.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/string/Format.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/filesystem/LegacyFiles.h"
#include "engine/filesystem/testing/PakSetFixture.h"
#include "engine/renderer/gl/PixelReadBack.h"
#include "engine/renderer/frame/RenderCommandList.h"
#include "engine/renderer/RendererExports.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/testing/DrawPixelsCommand.h"
#include "engine/renderer/testing/StartedRenderer.h"
#include "engine/renderer/testing/TestImports.h"
#include "engine/sys/GLimp.h"
#include "engine/sys/RenderThread.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The clock the numbered names are taken from: 2026-12-27 06:40:05.
qtime_t fakeNow {5, 40, 6, 27, 11, 126, 0, 360, 0};
// The numbered names up to their three digits; a test adds the number and the extension.
constexpr const char* kFakeSecond = "screenshots/tallowmere_2026-12-27_064005_";

// Each test is a process of its own under the test command's display, with a started
// renderer writing into a private home path.
class Screenshots : public Renderer::Test::StartedRendererOn<FS::Test::PakSetFixture> {
protected:
    // The import is replaced so that each unnamed shot falls in the same second, which lets the
    // tests count numbers without racing the clock.
    Screenshots()
        : StartedRendererOn({.realTime = [](qtime_t* time) {
            if (time)
                *time = fakeNow;
            return 0;
        }})
    {
    }

    void SetUp() override
    {
        // Turned off before the renderer starts and back on after it stops, so that no message a
        // test looks for is held back.
        Cvar::SetValue("logs.suppression.enabled", "0");
        StartedRendererOn::SetUp();
        re->BeginFrame();
        re->EndFrame(nullptr, nullptr);
        // The window's size is known only once the renderer has started.
        width = GLimp_Config().vidWidth;
        height = GLimp_Config().vidHeight;
    }

    void TearDown() override
    {
        StartedRendererOn::TearDown();
        Cvar::SetValue("logs.suppression.enabled", "1");
    }

    // What the command printed.
    static std::string Run(const std::string& text)
    {
        // ExecuteCommand runs the text at once, so the output is complete when the capture is
        // read.
        CvarCapture capture;
        Cmd::ExecuteCommand(text);
        return capture.Text();
    }

    // Bytes taken in the command list now being filled. An unchanged value across a command proves
    // that it queued nothing.
    static int Used() { return backEndData.frame[tr.smpFrame]->commands.used; }

    [[nodiscard]] std::string Home(const std::string& name) const { return tree.Read("home/" + name); }
    [[nodiscard]] bool HomeHas(const std::string& name) const { return tree.Exists("home/" + name); }

    // A tool's output, run in the home path's screenshot folder; a failure fails the test.
    [[nodiscard]] std::string Tool(const std::string& command) const
    {
        // Starts as a failure, so a status that is never filled in cannot pass. Error output is
        // merged into the result because ImageMagick's compare prints its metric there.
        int status = -1;
        std::string output = FS::Test::RunCommand(
            "cd " + FS::Test::Quote(tree.Path("home/screenshots")) + " && " + command + " 2>&1", &status);
        EXPECT_EQ(status, 0) << command << "\n" << output;
        return output;
    }

    int width = 0;
    int height = 0;
};

TEST_F(Screenshots, TheFourCommandsAreRendererCommandsThatNeedTheRenderer)
{
    const std::pair<const char*, const char*> kCommands[]
        = {{"screenshot", "jpg"}, {"screenshotTGA", "tga"}, {"screenshotJPEG", "jpg"}, {"screenshotPNG", "png"}};
    for (const auto& [name, extension] : kCommands) {
        SCOPED_TRACE(name);
        auto found = Cmd::GetCommandMap().find(name);
        ASSERT_NE(found, Cmd::GetCommandMap().end());
        EXPECT_EQ(found->second.description, Str::Format("take a screenshot in %s format", extension));
        EXPECT_EQ(found->second.cmd->GetFlags(), uint32_t(Cmd::RENDERER));
    }

    // The commands stay registered after the shutdown and have to refuse by themselves, with a
    // name and without. The missing folder shows that neither wrote anything.
    re->Shutdown(false);
    EXPECT_THAT(Run("screenshot shot1"), HasSubstr("ScreenshotCmd: renderer not initialized"));
    EXPECT_THAT(Run("screenshotTGA"), HasSubstr("ScreenshotCmd: renderer not initialized"));
    EXPECT_FALSE(HomeHas("screenshots"));
}

TEST_F(Screenshots, ANamedShotIsWrittenWhenTheListRunsReplacingAnOldFile)
{
    struct Case {
        std::string command;
        std::string file;
        std::string magic;
    };
    // The folder and prefix take 23 characters, so with 250 more the name passes 255 and is cut:
    // 232 letters remain and the extension is gone.
    const std::string longName(250, 'a');
    const Case kCases[] = {
        {"screenshot shot1", "screenshots/tallowmere-shot1.jpg", "\xff\xd8\xff"},
        {"screenshotJPEG shot1", "screenshots/tallowmere-shot1.jpg", "\xff\xd8\xff"},
        {"screenshotTGA shot1", "screenshots/tallowmere-shot1.tga", std::string("\0\0\2", 3)},
        {"screenshotPNG shot1", "screenshots/tallowmere-shot1.png", "\x89PNG"},
        {"screenshot Shot_2-b.x", "screenshots/tallowmere-Shot_2-b.x.jpg", "\xff\xd8\xff"},
        // Names are cut to the command's 255 characters.
        {"screenshotTGA " + longName, ("screenshots/tallowmere-" + longName).substr(0, 255), std::string("\0\0\2", 3)},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.command);
        // The old file serves twice: still there after the command, it shows that queueing writes
        // nothing; gone after EndFrame, it shows that the shot replaces it.
        tree.Write("home/" + row.file, "an old file");
        re->BeginFrame();
        EXPECT_THAT(Run(row.command), HasSubstr(Str::Format("Wrote %s\n", row.file)));
        EXPECT_EQ(Home(row.file), "an old file") << "written only when the list runs";
        re->EndFrame(nullptr, nullptr);
        EXPECT_TRUE(Home(row.file).starts_with(row.magic));
    }
}

TEST_F(Screenshots, ANameThatIsNotOnePlainPathComponentQueuesNothing)
{
    // The first entry is refused for its count of arguments, the others for their single name. The
    // literal with \x01 is split because the b after it would otherwise be read as part of the hex
    // escape.
    const std::vector<std::string> kRefused[] = {
        {"two", "names"},
        {"../x"},
        {".."},
        {"a/b"},
        {"a\\b"},
        {".hidden"},
        {"a..b"},
        {""},
        {"a\x01"
         "b"},
        {"tab\there"},
        {"space here"},
        {"caf\xc3\xa9"},
    };
    // The command object is called with ready-made words. Typed as text, an empty name or one with
    // a space or tab could be split or lost before it reached the check.
    const Cmd::CmdBase* command = Cmd::GetCommandMap().at("screenshot").cmd;
    re->BeginFrame();
    const int used = Used();
    for (const std::vector<std::string>& names : kRefused) {
        SCOPED_TRACE(names[0]);
        std::vector<std::string> words {"screenshot"};
        words.insert(words.end(), names.begin(), names.end());
        CvarCapture capture;
        command->Run(Cmd::Args(words));
        EXPECT_THAT(capture.Text(), HasSubstr("usage: screenshot [name]"));
        EXPECT_THAT(capture.Text(), Not(HasSubstr("Wrote")));
        EXPECT_EQ(Used(), used);
    }
    re->EndFrame(nullptr, nullptr);
    // Looking at the whole home directory catches a file under any name; the two checks after it
    // look above home, where a name with a step up could have landed.
    EXPECT_TRUE(std::filesystem::is_empty(tree.Path("home")));
    EXPECT_FALSE(tree.Exists("x.jpg"));
    EXPECT_FALSE(tree.Exists("tallowmere-x.jpg"));
}

TEST_F(Screenshots, AFullCommandListQueuesAndPrintsNothing)
{
    re->BeginFrame();
    // Takes blocks of exactly a screenshot command's size until none fits, so the next request for
    // one must fail.
    while (R_GetCommandBuffer(sizeof(ScreenshotCommand)))
        ;
    const int used = Used();
    const std::string printed = Run("screenshotTGA full");
    EXPECT_THAT(printed, Not(HasSubstr("Wrote")));
    EXPECT_EQ(Used(), used);
    // The blocks were reserved but never filled in with commands, so the list is emptied before
    // EndFrame would run it.
    backEndData.frame[tr.smpFrame]->commands.used = 0;
    re->EndFrame(nullptr, nullptr);
    EXPECT_FALSE(HomeHas("screenshots/tallowmere-full.tga"));
}

TEST_F(Screenshots, AnUnnamedShotTakesTheFirstFreeNumberOfTheSecond)
{
    // Numbers 000 to 004 are taken, so the shot must get 005.
    for (int i = 0; i < 5; ++i)
        tree.Write(Str::Format("home/%s%03d.jpg", kFakeSecond, i));
    re->BeginFrame();
    EXPECT_THAT(Run("screenshot"), HasSubstr(Str::Format("Wrote %s005.jpg", kFakeSecond)));
    re->EndFrame(nullptr, nullptr);

    // The first file of a frame is written only when its list runs.
    re->BeginFrame();
    // The jpg files of the same second do not count, as the extension is part of the name looked
    // for. Both shots of this frame get 000, and only the next frame moves on to 001.
    EXPECT_THAT(Run("screenshotPNG"), HasSubstr(Str::Format("Wrote %s000.png", kFakeSecond)));
    EXPECT_THAT(Run("screenshotPNG"), HasSubstr(Str::Format("Wrote %s000.png", kFakeSecond)));
    re->EndFrame(nullptr, nullptr);
    re->BeginFrame();
    EXPECT_THAT(Run("screenshotPNG"), HasSubstr(Str::Format("Wrote %s001.png", kFakeSecond)));
    re->EndFrame(nullptr, nullptr);
    EXPECT_TRUE(HomeHas(Str::Format("%s001.png", kFakeSecond)));

    // With 000 to 999 all taken, the search ends without a name and nothing may be queued.
    for (int i = 0; i < 1000; ++i)
        tree.Write(Str::Format("home/%s%03d.tga", kFakeSecond, i));
    re->BeginFrame();
    const int used = Used();
    const std::string printed = Run("screenshotTGA");
    EXPECT_THAT(printed, HasSubstr("ScreenshotCmd: Couldn't create a file"));
    EXPECT_THAT(printed, Not(HasSubstr("Wrote")));
    EXPECT_EQ(Used(), used);
    re->EndFrame(nullptr, nullptr);
}

TEST_F(Screenshots, AKnownFrameIsWrittenAlikeInTheThreeFormats)
{
    // Three bytes a pixel in RGB order, bottom row first, as GL reads and draws them.
    const std::vector<uint8_t> pixels = Renderer::Test::Pattern(width, height);
    // Narrow rectangles read back under pack alignments that pad their rows: unpadded rows
    // after the header (a 3-pixel one has 9-byte rows), in the order asked.
    struct Narrow {
        int width;
        int alignment;
        int headerSize;
        PixelOrder order;
        std::string read;
    };
    // Each case has padding to remove: 9-byte rows padded to 12, 21 to 24 and 18 to 24. The header
    // sizes differ as well, so a wrong offset would show.
    Narrow narrows[]
        = {{3, 4, 5, PixelOrder::Rgb, {}}, {7, 8, 18, PixelOrder::Bgr, {}}, {6, 8, 0, PixelOrder::Rgb, {}}};
    const int narrowHeight = 3;
    // Queued by address and run by the back end during EndFrame, so the function and what it
    // refers to must live until then. It puts the alignment back to 4 for the shots that follow it
    // in the list.
    std::function<void()> readNarrow = [&] {
        for (Narrow& narrow : narrows) {
            glPixelStorei(GL_PACK_ALIGNMENT, narrow.alignment);
            std::unique_ptr<uint8_t[]> block
                = R_ReadRawPixels(0, 0, narrow.width, narrowHeight, narrow.headerSize, narrow.order);
            narrow.read.assign(reinterpret_cast<const char*>(block.get()) + narrow.headerSize,
                size_t(narrow.width) * 3 * narrowHeight);
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    };
    re->BeginFrame();
    // The order in the list matters: the pattern is drawn first, then read back by the narrow
    // reads and by the three shots, so all of them see the same pixels.
    ASSERT_NE(R_QueueCommand<Renderer::Test::DrawPixelsCommand>(pixels, width, height), nullptr);
    ASSERT_NE(R_QueueCommand<Renderer::Test::RunOnBackEndCommand>(&readNarrow), nullptr);
    (void)Run("screenshotTGA known");
    (void)Run("screenshotPNG known");
    (void)Run("screenshotJPEG known");
    re->EndFrame(nullptr, nullptr);

    const size_t row = size_t(width) * 3;
    for (const Narrow& narrow : narrows) {
        SCOPED_TRACE(narrow.width);
        std::string expected;
        for (size_t y = 0; y < size_t(narrowHeight); ++y) {
            for (size_t x = 0; x < size_t(narrow.width); ++x) {
                // The narrow rectangles start at the window's lower left corner, so their rows are
                // the left ends of the pattern's first rows, found with the full row length.
                const uint8_t* rgb = pixels.data() + y * row + x * 3;
                if (narrow.order == PixelOrder::Rgb)
                    expected += {char(rgb[0]), char(rgb[1]), char(rgb[2])};
                else
                    expected += {char(rgb[2]), char(rgb[1]), char(rgb[0])};
            }
        }
        // Compared as a plain truth value, so that a failure does not print the binary data.
        EXPECT_TRUE(narrow.read == expected);
    }

    const std::string tga = Home("screenshots/tallowmere-known.tga");
    ASSERT_EQ(tga.size(), 18 + row * size_t(height));
    // Width and height are stored low byte first: 1280 is 0x500 and gives 0 then 5.
    std::string header(18, '\0');
    header[2] = 2;
    header[12] = char(width & 0xff);
    header[13] = char(width >> 8);
    header[14] = char(height & 0xff);
    header[15] = char(height >> 8);
    header[16] = 24;
    EXPECT_TRUE(tga.compare(0, 18, header) == 0);
    // Differences are counted and checked once, so a bad frame gives one failure instead of one
    // for each pixel. The file's rows are unpadded, so one offset fits both buffers.
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); i += 3) {
        const auto* bgr = reinterpret_cast<const uint8_t*>(tga.data()) + 18 + i;
        wrong += bgr[0] != pixels[i + 2] || bgr[1] != pixels[i + 1] || bgr[2] != pixels[i];
    }
    EXPECT_EQ(wrong, 0u) << "pixels differing from the frame, bottom row first";

    EXPECT_EQ(Tool("identify -format '%w %h %z %[channels]' tallowmere-known.png"),
        Str::Format("%d %d 8 srgb", width, height));
    // Upright: the top-left pixel of the file is the first pixel of the frame's top row.
    const uint8_t* topLeft = pixels.data() + size_t(height - 1) * row;
    EXPECT_EQ(Tool("/usr/bin/python3 -c \"from PIL import Image; print(Image.open('tallowmere-known.png').getpixel((0, "
                   "0)))\""),
        Str::Format("(%d, %d, %d)\n", topLeft[0], topLeft[1], topLeft[2]));
    // ImageMagick keeps a TGA's rows in file order unless told to honour its bottom-up origin.
    (void)Tool("convert tallowmere-known.tga -auto-orient upright.ppm");
    // AE is the number of differing pixels. compare exits with an error status when the images
    // differ, so the status is masked and the printed number decides.
    EXPECT_EQ(Tool("(compare -metric AE tallowmere-known.png upright.ppm null: || true)"), "0");

    EXPECT_EQ(Tool("identify -format '%w %h' tallowmere-known.jpg"), Str::Format("%d %d", width, height));
    // Quality 90 without subsampling keeps the pattern above 35 dB.
    const double psnr = std::stod(Tool("(compare -metric PSNR tallowmere-known.jpg upright.ppm null: || true)"));
    // JPEG is lossy, so closeness is tested here where the PNG and the TGA had to match exactly.
    EXPECT_GT(psnr, 35.0);
}

TEST_F(Screenshots, AFileThatCannotBeWrittenIsReportedWithItsName)
{
    // A directory that already has the file's name makes opening it for writing fail, whatever
    // rights the test runs with.
    for (const char* extension : {"tga", "jpg", "png"})
        tree.MakeDir(Str::Format("home/screenshots/tallowmere-blocked.%s", extension));
    // The capture has to span EndFrame, because the warnings come when the list runs and not from
    // the commands themselves.
    CvarCapture capture;
    re->BeginFrame();
    (void)Run("screenshotTGA blocked");
    (void)Run("screenshotJPEG blocked");
    (void)Run("screenshotPNG blocked");
    re->EndFrame(nullptr, nullptr);
    for (const char* extension : {"tga", "jpg", "png"}) {
        SCOPED_TRACE(extension);
        EXPECT_THAT(
            capture.Text(), HasSubstr(Str::Format("Couldn't write screenshots/tallowmere-blocked.%s", extension)));
    }
}

// With r_smp the shot is taken by the render thread, and the file is the frame all the same.
class ScreenshotsOnTheRenderThread : public Screenshots {
protected:
    void SetUp() override
    {
        // The settings are registered and r_smp is set before the renderer starts, since the
        // choice of a render thread is made at the start.
        R_RegisterSettings();
        Cvar_Set("r_smp", "1");
        Screenshots::SetUp();
    }
    void TearDown() override
    {
        // The renderer stops first; only then does the setting go back to its default.
        Screenshots::TearDown();
        Cvar_Reset("r_smp");
    }
};

TEST_F(ScreenshotsOnTheRenderThread, TheShotIsTakenThereAndIsTheFrame)
{
    // Without an active render thread the rest would pass or fail for the wrong reason, so the
    // test stops here.
    ASSERT_TRUE(GLimp_Config().smpActive);
    const std::vector<uint8_t> pixels = Renderer::Test::Pattern(width, height);
    const SDL_threadID mainThread = SDL_ThreadID();
    // Starts as the main thread's id, so the comparison at the end also fails if the noting
    // function never ran.
    SDL_threadID backEnd = mainThread;
    std::function<void()> noteThread = [&] { backEnd = SDL_ThreadID(); };
    re->BeginFrame();
    ASSERT_NE(R_QueueCommand<Renderer::Test::DrawPixelsCommand>(pixels, width, height), nullptr);
    ASSERT_NE(R_QueueCommand<Renderer::Test::RunOnBackEndCommand>(&noteThread), nullptr);
    EXPECT_THAT(Run("screenshotTGA threaded"), HasSubstr("Wrote screenshots/tallowmere-threaded.tga"));
    re->EndFrame(nullptr, nullptr);
    // EndFrame may return while the render thread is still at work. Waiting here makes it sound to
    // read the noted thread id and the file, and keeps the queued function alive until it has run.
    R_SyncRenderThread();
    EXPECT_NE(backEnd, mainThread);

    const std::string tga = Home("screenshots/tallowmere-threaded.tga");
    ASSERT_EQ(tga.size(), 18 + pixels.size());
    // The same comparison as on one thread: blue first in the file, red first in the pattern,
    // after 18 header bytes.
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); i += 3) {
        const auto* bgr = reinterpret_cast<const uint8_t*>(tga.data()) + 18 + i;
        wrong += bgr[0] != pixels[i + 2] || bgr[1] != pixels[i + 1] || bgr[2] != pixels[i];
    }
    EXPECT_EQ(wrong, 0u);
}

} // namespace
