// Runs the real engine through a game drop, a fatal error and the two kinds of shut-down.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/app/testing/EngineProcess.h"
#include "engine/core/testing/LogText.h"

namespace {

using EngineTest::EngineProcess;
using EngineTest::TempDir;
using testing::HasSubstr;
using testing::Not;

struct Box {
    TempDir dir;
    // Built from dir, so dir must stay declared above it: members are initialised in the order of
    // their declaration.
    std::vector<std::string> env { "TMPDIR=" + dir.Path(), "TERM=xterm" };
    [[nodiscard]] std::vector<std::string> Args(std::vector<std::string> more) const
    {
        // The home path goes in front of the test's own arguments, so { "+quit" } becomes {
        // "-homepath", "<dir>/home", "+quit" }. The list is taken by value, which leaves the
        // caller's untouched.
        more.insert(more.begin(), { "-homepath", dir / "home" });
        return more;
    }
};

TEST(EngineLifecycle, DropReloadsTheBasePackagesAndTheFramesGoOn)
{
    Box box;
    // The two commands after the drop are the proof that frames go on: one prints the kept error
    // message, the other ends the engine with status 0.
    EngineProcess engine(box.Args({ "+injectFault drop", "+com_errorMessage", "+quit" }), box.env);
    EXPECT_EQ(engine.Wait(), 0);
    const std::string& log = engine.Log();
    size_t drop = log.find("Warn: drop from injectFault command");
    // Must stop the test here, as substr() below throws when given npos.
    ASSERT_NE(drop, std::string::npos) << log;
    // Searching only from the drop onwards keeps packages loaded during start-up from satisfying
    // the check.
    EXPECT_GE(CountOccurrences(log.substr(drop), "Loading pak"), 1u) << log;
    EXPECT_THAT(log.substr(drop), HasSubstr("\"com_errorMessage\" - \"^3drop from injectFault command"));
    EXPECT_THAT(log, HasSubstr("Quitting"));
}

TEST(EngineLifecycle, ExitStatusOfDropsAndErrors)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* logged;
        const char* errorBox; // its title; empty for none
    };
    // A drop alone lets the engine run on to a status of 0, as the test above shows; with
    // common.shutdownOnDrop it ends with 1 and no box. An error ends with 1 without any setting
    // and also opens the box.
    const Case cases[] = {
        { { "-set", "common.shutdownOnDrop", "on", "+injectFault drop", "+quit" }, 1,
            "Warn: drop from injectFault command", "" },
        { { "+injectFault error", "+quit" }, 1, "error from injectFault command", "Tallowmere" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        Box box;
        EngineProcess engine(box.Args(c.args), box.env);
        // The error box over the window waits to be closed.
        if (*c.errorBox) {
            EXPECT_EQ(engine.CloseErrorBox(), c.errorBox) << engine.Log();
        }
        EXPECT_EQ(engine.Wait(), c.status);
        EXPECT_THAT(engine.Log(), HasSubstr(c.logged));
    }
}

TEST(EngineLifecycle, PedanticShutdownRunsTheFullClientShutdown)
{
    for (bool pedantic : { false, true }) {
        SCOPED_TRACE(pedantic);
        Box box;
        // The line that tells the two shut-downs apart is logged at debug level. Without this
        // setting the check for its absence would pass whatever the engine did.
        EngineProcess engine(box.Args({ "-set", "common.pedanticShutdown", pedantic ? "on" : "off", "-set",
                                 "logs.level.default", "debug", "+quit" }),
            box.env);
        EXPECT_EQ(engine.Wait(), 0);
        const std::string& log = engine.Log();
        size_t quit = log.find("Quitting");
        ASSERT_NE(quit, std::string::npos) << log;
        // Expected with either setting, so this line alone does not show which shut-down ran.
        EXPECT_THAT(log.substr(quit), HasSubstr("----- CL_Shutdown -----"));
        // The full shut-down disconnects (reloading the base packages) and ends its report.
        if (pedantic) {
            EXPECT_THAT(log.substr(quit), HasSubstr("Loading pak"));
            EXPECT_THAT(log.substr(quit), HasSubstr("Debug: -----------------------"));
        } else {
            EXPECT_THAT(log.substr(quit), Not(HasSubstr("Debug: -----------------------")));
        }
    }
}

} // namespace
