// The real executable under the test command's display draws the test cgame's pictures with
// the game's packages, takes a PNG screenshot of them, and the picture matches the numpy
// rasteriser written from the description of the picture commands.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "tests/client/CGameScreenshot.h"

namespace {

using EngineTest::EngineProcess;
using EngineTest::Streams;

// Compares a screenshot from the running engine with a picture computed from a text scene. The
// test lets the engine draw, saves a PNG and quits the engine, then builds the scene for the size
// the PNG turned out to have. An external Python script compares the two and reports one line of
// numbers for each drawing command. The scene text and the list of tolerances are built side by
// side, because the report is matched to the tolerances by order alone.
constexpr const char* kGamePackages = "/usr/share/games/openarena/baseoa";

// The frame of the "cgame-pictures" scenario, as the rasteriser reads it, with the
// tolerance of each drawing command in drawing order.
struct Expected {
    std::string scene;
    // One entry for each stretch, rotated or indexed line of the scene; the image, color and clip
    // lines have none.
    std::vector<int> tolerances;
};

Expected PicturesScene(int width, int height)
{
    const std::string characters = std::string(kGamePackages) + "/pak6-patch088.pk3:gfx/2d/bigchars.tga";
    const std::string comptop = std::string(kGamePackages) + "/pak4-textures.pk3:textures/acc_dm3/comptop.jpg";
    std::ostringstream scene;
    scene << "window " << width << ' ' << height << "\nimage white white repeat\nimage characters " << characters
          << " repeat\nimage comptop " << comptop << " clamp\n";
    Expected expected;
    // This fill covers the whole window, so the test can demand that no pixel is left unreached.
    scene << "color 0.25 0.5 0.75 1\nstretch white 0 0 " << width << ' ' << height << " 0 0 1 1\n";
    expected.tolerances.push_back(0);
    scene << "color 1 0.75 0.5 1\n";
    const std::string text = "Tallowmere";
    for (size_t i = 0; i < text.size(); ++i) {
        // The sheet is a 16 x 16 grid, the column from the low four bits and the row from the high
        // four. 'T' is 84: column 4, row 5, so s runs from 0.25 to 0.3125 and t from 0.3125 to
        // 0.375.
        const int c = static_cast<unsigned char>(text[i]);
        scene << "stretch characters " << 40 + 16 * i << " 40 16 16 " << (c % 16) / 16.0 << ' ' << (c / 16) / 16.0
              << ' ' << (c % 16 + 1) / 16.0 << ' ' << (c / 16 + 1) / 16.0 << '\n';
        expected.tolerances.push_back(1);
    }
    scene << "color 1 1 1 1\nstretch comptop 40 100 256 256 0 0 1 1\nrotated comptop 400 100 256 256 0 0 1 1 30\n";
    expected.tolerances.insert(expected.tolerances.end(), {0, 1});
    // Five vertexes of eight numbers: position, texture coordinates, then colour and alpha in
    // bytes.
    const std::string pentagon = "5  520 430 0.5 0 255 0 0 255  625 506 1 0.35 0 255 0 200  585 629 0.8 0.9 0 0 255 "
                                 "128  455 629 0.2 0.9 255 255 0 64  415 506 0 0.35 255 255 255 255";
    scene << "indexed comptop 0 0 " << pentagon << " 9 0 1 2 0 2 3 0 3 4\n";
    // The same pentagon moved, its triangles fanned from vertex 1 instead of vertex 0.
    scene << "indexed comptop 300 20 " << pentagon << " 9 1 2 3 1 3 4 1 4 0\n";
    expected.tolerances.insert(expected.tolerances.end(), {2, 2});
    scene << "clip 800 100 1000 300\nstretch comptop 900 150 256 256 0 0 1 1\n";
    expected.tolerances.push_back(1);
    expected.scene = scene.str();
    return expected;
}

class PicturesScreenshotTest : public ::testing::Test {
protected:
    EngineTest::EngineHome home;
};

TEST_F(PicturesScreenshotTest, TheScreenshotOfTheCGamePicturesMatchesTheRasteriser)
{
    EngineProcess engine(
        home.Args({"-libpath", VEXMOR_MODULE_DIR, "-pakpath", VEXMOR_BINARY_DIR "/pkg", "-pakpath", kGamePackages,
            "-set", "fs_legacypaks", "on", "-set", "fs_extrapaks", "pak6-patch088 pak4-textures", "-set",
            "vm.cgame.type", "3", "-set", "test.cgame.scenario", "cgame-pictures"}),
        home.env, Streams::PipesWithInput);
    ASSERT_TRUE(engine.WaitForLog("testcgame glconfig ")) << engine.Log();

    // A fatal failure inside the helper only leaves the helper; the macro ends the test too.
    ASSERT_NO_FATAL_FAILURE(CGameTest::TakeScreenshot(engine, "pictures"));
    engine.WriteInput("quit\n");
    // Once the process has exited, nothing is still writing the PNG read below.
    EXPECT_EQ(engine.Wait(), 0) << engine.Log();

    // The window's size is the picture's.
    const std::string png = home.home + "/screenshots/tallowmere-pictures.png";
    int status = -1;
    std::istringstream size(FS::Test::RunCommand(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; print(*Image.open(sys.argv[1]).size)\" "
            + FS::Test::Quote(png),
        &status));
    ASSERT_EQ(status, 0);
    int width = 0, height = 0;
    ASSERT_TRUE(size >> width >> height);
    const Expected expected = PicturesScene(width, height);
    const std::string scenePath = home.dir / "pictures.txt";
    // The temporary stream closes at the end of the statement, so the script finds the file
    // complete.
    std::ofstream(scenePath) << expected.scene;
    const std::string report = FS::Test::RunCommand("/usr/bin/python3 " VEXMOR_SOURCE_DIR
                                                    "/src/engine/renderer/testdata/pictures_reference.py compare "
            + FS::Test::Quote(scenePath) + " " + FS::Test::Quote(png) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << report;

    std::istringstream lines(report);
    int label = 0, pixels = 0, worst = 0;
    // The first line counts the pixels that belong to no command; the commands' lines follow.
    ASSERT_TRUE(lines >> label >> pixels >> worst) << report;
    EXPECT_EQ(pixels, 0) << "pixels no picture reached";
    for (int tolerance : expected.tolerances) {
        ASSERT_TRUE(lines >> label >> pixels >> worst) << report;
        SCOPED_TRACE(label);
        // A command without pixels would pass the tolerance check with nothing compared.
        EXPECT_GT(pixels, 0);
        EXPECT_LE(worst, tolerance) << report;
    }
}

} // namespace
