/*
 * Runs quit and injectFault through Cmd::ExecuteCommand and checks how each call ends: by exit
 * code, by death, by a C++ exception or by a plain return. Faults that end the process run in a
 * gtest death-test child, so the test program outlives them. The calls that return run in place,
 * with a capturing environment that shows whether a usage line was printed.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/testing/CmdTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

class SysCmds : public testing::Test {
protected:
    // In this style gtest starts the test binary afresh for each death test instead of going on in
    // a bare fork, which matters once other threads exist.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SysCmds, QuitLogsMessageAndExitsZero)
{
    // The message is joined from the parsed arguments, so two blanks become one.
    EXPECT_EXIT(Cmd::ExecuteCommand("quit see  you later"), testing::ExitedWithCode(0), "Quitting: see you later");
    EXPECT_EXIT(Cmd::ExecuteCommand("QUIT"), testing::ExitedWithCode(0), "Quitting");
}

TEST_F(SysCmds, InjectFaultWithoutFaultPrintsUsage)
{
    const std::string usage = "Usage: %s (drop | error | segfault | intdiv | floatdiv | unreachable | exception | "
                              "throw | terminate | abort | freeze <seconds>) [thread]";
    const char* commands[] = {"injectFault", "injectFault bogus", "injectFault freeze", "injectFault freeze abc",
        "injectFault unreachable", "InjectFAULT drop now", "injectFault drop a b c"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        Cmd::test::CapturingEnvironment env;
        Cmd::ExecuteCommand(command, false, &env);
        std::string name = Cmd::Args(command).Argv(0);
        std::string expected = usage;
        // Usage shows the name as typed, so "InjectFAULT drop now" expects "InjectFAULT".
        expected.replace(expected.find("%s"), 2, name);
        EXPECT_EQ(env.printed, Strings{expected});
    }
}

TEST_F(SysCmds, InjectFaultFaultsThatReturn)
{
    const char* commands[] = {"injectFault freeze -1", "injectFault FREEZE 0.001xyz", "injectFault floatdiv",
        "injectFault thread", "injectFault bogus thread"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        Cmd::test::CapturingEnvironment env;
        Cmd::ExecuteCommand(command, false, &env);
        EXPECT_TRUE(env.printed.empty());
    }
}

TEST_F(SysCmds, InjectFaultThrowsLeaveTheCommand)
{
    EXPECT_THROW(Cmd::ExecuteCommand("injectFault exception"), std::out_of_range);
    // A plain int, which no handler for std::exception would catch.
    EXPECT_THROW(Cmd::ExecuteCommand("injectFault throw"), int);
}

TEST_F(SysCmds, InjectFaultFatalFaults)
{
    // Only this fault must exit with status 1; the others may die by signal or by any nonzero
    // status.
    EXPECT_EXIT(Cmd::ExecuteCommand("injectFault error"), testing::ExitedWithCode(1), "error from injectFault command");
    EXPECT_DEATH(Cmd::ExecuteCommand("injectFault segfault"), "");
    EXPECT_DEATH(Cmd::ExecuteCommand("injectFault intdiv"), "");
    EXPECT_DEATH(Cmd::ExecuteCommand("injectFault terminate"), "");
    EXPECT_DEATH(Cmd::ExecuteCommand("injectFault abort"), "");
}

} // namespace
