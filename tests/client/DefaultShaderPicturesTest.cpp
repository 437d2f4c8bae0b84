// The real executable under the test command's display draws the test cgame's menu, whose
// pictures name shader handle 0: they show the default image, as numpy builds it from its
// description (grey 32 inside a white border), times the picture colour (white), lit by the
// white light image of a scene without a world.

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"
#include "engine/filesystem/testing/PakTestTools.h"
#include "tests/client/CGameScreenshot.h"

namespace {

using EngineTest::EngineProcess;
using EngineTest::Streams;

constexpr const char* kGamePackages = "/usr/share/games/openarena/baseoa";

// Reads the screenshot's pixels at the pictures' inner points, and the default image's inner
// texel from the reference, and prints "X Y DIFFERENCE" for each point: the largest of red,
// green and blue apart from the texel.
constexpr const char* kCompare = R"(
import subprocess, sys
import numpy as np
from PIL import Image
shot = np.asarray(Image.open(sys.argv[1]).convert("RGB"), dtype=np.int64)
raw = subprocess.run([sys.executable, sys.argv[2], "_default"], capture_output=True, check=True).stdout
default = np.frombuffer(raw, dtype=np.uint8).reshape(128, 128, 4).astype(np.int64)
inner = default[64, 64, :3]
# Rows from the top, as the 2-D pictures are placed: inside the clipped stretch at (20, 40),
# and around the centre of the rotated one at (100, 100, 64, 64).
for x, y in ((28, 48), (24, 52), (132, 132), (128, 136), (136, 128)):
    print(x, y, int(np.max(np.abs(shot[y, x] - inner))))
)";

TEST(DefaultShaderPictures, TheMenuPicturesOfHandleZeroShowTheDefaultImage)
{
    EngineTest::EngineHome home;
    EngineProcess engine(home.Args({"-libpath", VEXMOR_MODULE_DIR, "-pakpath", VEXMOR_BINARY_DIR "/pkg", "-pakpath",
                             kGamePackages, "-set", "vm.cgame.type", "3", "-set", "test.cgame.scenario", "cgame-menu"}),
        home.env, Streams::PipesWithInput);
    ASSERT_TRUE(engine.WaitForLog("testcgame glconfig ")) << engine.Log();

    ASSERT_NO_FATAL_FAILURE(CGameTest::TakeScreenshot(engine, "menu"));
    engine.WriteInput("quit\n");
    EXPECT_EQ(engine.Wait(), 0) << engine.Log();

    const std::string script = home.dir / "compare.py";
    std::ofstream(script) << kCompare;
    int status = -1;
    const std::string report = FS::Test::RunCommand("/usr/bin/python3 " + FS::Test::Quote(script) + " "
            + FS::Test::Quote(home.home + "/screenshots/tallowmere-menu.png")
            + " " VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/builtin_images_reference.py 2>&1",
        &status);
    ASSERT_EQ(status, 0) << report;
    std::istringstream lines(report);
    int x = 0, y = 0, difference = 0, points = 0;
    while (lines >> x >> y >> difference) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        EXPECT_LE(difference, 2) << report;
        ++points;
    }
    EXPECT_EQ(points, 5) << report;
}

} // namespace
