// Runs the real engine with its window: on the test command's display, and without one.
#include <string>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"

namespace {

using EngineTest::EngineProcess;

// A screen of 1280×1024, as the test command's Xvfb has: one mode, and a driver that refuses
// every swap interval, so the start says so with SDL's own text.
TEST(EngineWindow, OpensOnTheTestDisplayAndListsItsModes)
{
    EngineTest::EngineHome box;
    EngineProcess engine(box.Args({ "+r_availableModes", "+quit" }), box.env);
    EXPECT_EQ(engine.Wait(), 0);
    const std::string& log = engine.Log();
    EXPECT_NE(log.find("SDL using driver \"x11\""), std::string::npos) << log;
    EXPECT_NE(log.find("...setting mode -2: 1280×1024"), std::string::npos) << log;
    EXPECT_NE(log.find("Using preferred context - 24-bit OpenGL 3.2 core"), std::string::npos) << log;
    EXPECT_NE(log.find("Can't disable sync, something is wrong: That operation is not supported"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Available modes: '1280x1024 '"), std::string::npos) << log;
    EXPECT_NE(log.find("\"r_availableModes\" - \"1280x1024 ^*\""), std::string::npos) << log;
}

// The renderer is started through its table; only the full shut-down stops it, with its
// window, before the process ends.
TEST(EngineWindow, PedanticQuitShutsTheRendererDownWithItsWindow)
{
    for (bool pedantic : { false, true }) {
        SCOPED_TRACE(pedantic);
        EngineTest::EngineHome box;
        EngineProcess engine(box.Args({ "-set", "common.pedanticShutdown", pedantic ? "on" : "off", "-set",
                                 "logs.level.default", "debug", "-set", "logs.level.glconfig", "debug", "+quit" }),
            box.env);
        EXPECT_EQ(engine.Wait(), 0);
        const std::string& log = engine.Log();
        EXPECT_NE(log.find("Calling GetRefAPI…"), std::string::npos) << log;
        EXPECT_NE(log.find("----- finished R_Init -----"), std::string::npos) << log;
        size_t quit = log.find("Quitting");
        ASSERT_NE(quit, std::string::npos) << log;
        size_t shutdown = log.find("RE_Shutdown( destroyWindow = 1 )", quit);
        EXPECT_EQ(shutdown != std::string::npos, pedantic) << log;
        if (pedantic) {
            EXPECT_NE(log.find("Shutting down OpenGL subsystem", shutdown), std::string::npos) << log;
        }
    }
}

TEST(EngineWindow, WithoutADisplayTheStartIsFatal)
{
    EngineTest::EngineHome box;
    std::vector<std::string> env = box.env;
    env.push_back("DISPLAY=");
    env.push_back("WAYLAND_DISPLAY=");
    EngineProcess engine(box.Args({ "+quit" }), env);
    EXPECT_EQ(engine.Wait(), 1);
    EXPECT_NE(engine.Log().find("SDL_Init( SDL_INIT_VIDEO ) failed: "), std::string::npos) << engine.Log();
    EXPECT_EQ(engine.Log().find("Available modes"), std::string::npos) << engine.Log();
}

} // namespace
