// The terminal console of the real executable: lines piped to its standard input, and the
// raw-mode line editing in a terminal that tmux draws.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"
#include "engine/core/app/testing/TmuxEngine.h"

namespace {

using EngineTest::TempDir;
using testing::HasSubstr;

using EngineTest::EngineCommand;
using EngineTest::Quoted;
using EngineTest::RunShell;
using EngineTest::TmuxEngine;


TEST(PipedInput, RunsEveryLineAndTheUnterminatedLastOneWhole)
{
    TempDir dir;
    // The guard only ends a hang: the engine quits on the last line.
    auto [log, status] = RunShell("printf 'markerA\\nmarkerB\\nquit' | timeout 30 " + EngineCommand(dir) + " 2>&1");
    EXPECT_EQ(status, 0) << log;
    EXPECT_THAT(log, HasSubstr("Unknown command \"markerA\""));
    EXPECT_THAT(log, HasSubstr("Unknown command \"markerB\""));
    EXPECT_THAT(log, HasSubstr("Quitting"));
}


TEST(RawTerminalConsole, EditsRecallsAndRedrawsThePromptUnderTmux)
{
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    // The history file of an earlier run is recalled too.
    std::filesystem::create_directories(dir / "home");
    {
        std::ofstream history(dir / "home/conhistory");
        history << "markerH\n";
    }
    TmuxEngine engine(dir);
    ASSERT_TRUE(engine.WaitForOutput("Unknown command \"startupDone\"")) << engine.Output();
    engine.SendKeys("Up");
    ASSERT_TRUE(engine.WaitForOutput("]markerH")) << engine.Output();
    EXPECT_EQ(engine.LastLine(), "]markerH");
    engine.SendKeys("C-u");
    ASSERT_TRUE(engine.WaitForOutput("]")) << engine.Output();

    // A line typed and entered stays on screen, its log output follows, and the prompt
    // comes back below it.
    engine.SendKeys("markerA Enter");
    ASSERT_TRUE(engine.WaitForOutput("Unknown command \"markerA\"")) << engine.Output();
    ASSERT_TRUE(engine.WaitForOutput("]")) << engine.Output();
    std::vector<std::string> screen = engine.Screen();
    EXPECT_THAT(screen, testing::Contains("]markerA"));
    EXPECT_THAT(screen, testing::Contains(HasSubstr("Unknown command \"markerA\"")));
    EXPECT_EQ(engine.LastLine(), "]");

    // Backspace, Ctrl-U, the arrows that do nothing, and history recall.
    struct Step {
        const char* keys;
        const char* echoed; // the last output the keys cause
        const char* line;
    };
    const Step kSteps[] = {
        {"abcd BSpace", "]abc", "]abc"},
        {"C-u xy", "]xy", "]xy"},
        {"Left Right z", "]xyz", "]xyz"},
        {"C-u Up", "]markerA", "]markerA"},
        {"Down", "]", "]"},
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.keys);
        engine.SendKeys(step.keys);
        ASSERT_TRUE(engine.WaitForOutput(step.echoed)) << engine.Output();
        EXPECT_EQ(engine.LastLine(), step.line);
    }

    // A recalled line runs again when entered. The history keys discard what else is
    // pending, so Enter goes once the recall is shown.
    engine.SendKeys("Up");
    ASSERT_TRUE(engine.WaitForOutput("]markerA")) << engine.Output();
    engine.SendKeys("Enter");
    ASSERT_TRUE(engine.WaitForOutput("Unknown command \"markerA\"")) << engine.Output();
    engine.SendKeys("quit Enter");
    EXPECT_TRUE(engine.WaitForOutput("Quitting")) << engine.Output();
}

} // namespace
