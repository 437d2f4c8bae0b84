// The key commands in the real executable: the button commands typed at the console,
// "modcase" with no modifier held, and the team script that leaving a server runs.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"

namespace {

using EngineTest::EngineProcess;

// Goes on one character after each match, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(EngineKeyCommands, ButtonsModcaseAndTheTeamScript)
{
    EngineTest::EngineHome box;
    std::filesystem::create_directories(box.home + "/config");
    // Must be there before the engine starts and leaves a server; its echo is the trace that the
    // test counts.
    std::ofstream(box.home + "/config/teamconfig.cfg", std::ios::binary) << "echo teamscript-ran\n";
    EngineProcess engine(box.Args({}), box.env, EngineTest::Streams::PipesWithInput);
    engine.WriteInput("echo typed-start\n");
    ASSERT_TRUE(engine.WaitForLog("typed-start")) << engine.Log();
    // Taken before "disconnect" is sent, so that a run of the script during start-up is told apart
    // from the one that leaving causes.
    const size_t beforeDisconnect = Count(engine.Log(), "teamscript-ran");

    engine.WriteInput("+forward\n-forward\n+mlook x\n-mlook x\ncenterview\n"
                      "modcase shift \"echo shift-held\" \"echo no-modifier\"\n"
                      "disconnect\necho typed-end\n");
    // Commands run in the order typed, so this marker means that those before it have had their
    // turn.
    ASSERT_TRUE(engine.WaitForLog("typed-end")) << engine.Log();
    engine.WriteInput("quit\n");
    EXPECT_EQ(engine.Wait(), 0);
    const std::string& log = engine.Log();
    EXPECT_EQ(log.find("Unknown command"), std::string::npos) << log;
    EXPECT_NE(log.find("no-modifier"), std::string::npos) << log;
    EXPECT_EQ(log.find("shift-held"), std::string::npos) << log;
    EXPECT_EQ(beforeDisconnect, 0u) << log;
    // Exactly one: the script must run on leaving, and not a second time when the engine quits.
    EXPECT_EQ(Count(log, "teamscript-ran"), 1u) << log;
}

} // namespace
