/*
 * Runs the fault command with good and bad arguments and checks how each ends: a false return, an
 * exception in the caller, a dead process or time spent spinning. Faults that a catch can hold run
 * in the test process, while those that end it run in a death test's child. Drops are provoked
 * both by direct call and through the console, wrapped in one callable type so that the same loop
 * checks both routes.
 */
#include "engine/core/errors/FaultInjection.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/os/Clock.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/testing/DropClockFixture.h"

namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using testing::ExitedWithCode;
using testing::HasSubstr;

class InjectFault : public Sys::detail::DropClockFixture {};

TEST_F(InjectFault, ArgumentsThatNameNoFaultAskForTheUsage)
{
    // The rows fail at different points: "freeze" alone is looked up as a fault name and not
    // found, "1e99" is out of range for a float, "drop now" has three arguments but no "freeze",
    // and four arguments fit no form.
    const Args cases[] = {
        {"injectFault"},
        {"injectFault", "bogus"},
        {"injectFault", "unreachable"},
        {"injectFault", "freeze"},
        {"injectFault", "freeze", "abc"},
        {"injectFault", "freeze", ""},
        {"injectFault", "freeze", "1e99"},
        {"injectFault", "drop", "now"},
        {"injectFault", "freeze", "1", "2"},
    };
    for (const Args& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_FALSE(Sys::RunInjectFault(args));
    }
}

// The fault asked for directly and through the console, where the name is the command's.
using Inject = std::function<void()>;

Inject Direct(Args args)
{
    return [args] { (void)Sys::RunInjectFault(args); };
}

// Keeps only the pointer, so the text must outlive the callable, as a string literal does.
Inject Command(const char* text)
{
    return [text] { Cmd::ExecuteCommand(text); };
}

TEST_F(InjectFault, DropIgnoresCase)
{
    struct Case {
        const char* how;
        Inject inject;
    };
    const Case cases[] = {
        {"drop", Direct({"injectFault", "drop"})},
        {"DROP", Direct({"injectFault", "DROP"})},
        {"dRoP", Direct({"injectFault", "dRoP"})},
        {"command", Command("injectFault DROP")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Sys::detail::fakeDropNow += 1s;
        try {
            c.inject();
            ADD_FAILURE() << "no drop";
        } catch (const Sys::DropErr& drop) {
            EXPECT_TRUE(drop.error());
            EXPECT_EQ(drop.message(), "drop from injectFault command");
        }
    }
}

TEST_F(InjectFault, ErrorIsFatal)
{
    EXPECT_EXIT((void)Sys::RunInjectFault({"injectFault", "Error"}), ExitedWithCode(1),
        HasSubstr("Warn: error from injectFault command\n"));
}

TEST_F(InjectFault, ExceptionsLeaveThroughTheCaller)
{
    EXPECT_THROW((void)Sys::RunInjectFault({"injectFault", "exception"}), std::out_of_range);
    try {
        (void)Sys::RunInjectFault({"injectFault", "throw"});
        ADD_FAILURE() << "nothing thrown";
    } catch (int value) {
        EXPECT_EQ(value, 2);
    }
}

TEST_F(InjectFault, CrashesEndTheProcess)
{
    // EXPECT_DEATH takes a signal or any non-zero exit code, and the empty pattern matches any
    // output; only the abort check after the loop names the signal.
    for (const char* name : {"segfault", "intdiv", "terminate", "abort"}) {
        SCOPED_TRACE(name);
        EXPECT_DEATH((void)Sys::RunInjectFault({"injectFault", name}), "");
    }
    EXPECT_EXIT((void)Sys::RunInjectFault({"injectFault", "abort"}), testing::KilledBySignal(SIGABRT), "");
}

TEST_F(InjectFault, FloatDivisionByZeroIsHarmless)
{
    EXPECT_TRUE(Sys::RunInjectFault({"injectFault", "floatdiv"}));
}

TEST_F(InjectFault, FreezeSpinsForTheSeconds)
{
    struct Case {
        const char* seconds;
        int atLeastMilliseconds;
    };
    // With "-1" the end time has already passed, so the spin loop never runs. "0.03s" and "  .01"
    // pass because strtof ignores trailing text and skips leading blanks. Only a lower bound is
    // checked, since a busy machine may take longer.
    const Case cases[] = {{"-1", 0}, {"0", 0}, {"0.02", 20}, {"0.03s", 30}, {"  .01", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        int before = Sys::Milliseconds();
        EXPECT_TRUE(Sys::RunInjectFault({"injectFault", "FREEZE", c.seconds}));
        EXPECT_GE(Sys::Milliseconds() - before, c.atLeastMilliseconds);
    }
}

TEST_F(InjectFault, ThreadAloneDoesNothingVisible)
{
    // Taking "thread" off leaves just the command name, which names no fault; that false result
    // stays on the new thread, so the caller still gets true.
    EXPECT_TRUE(Sys::RunInjectFault({"injectFault", "thread"}));
}

TEST(InjectFaultThreads, DropOnAThreadIsFatal)
{
    struct Case {
        const char* how;
        Inject inject;
    };
    const Case cases[] = {
        {"thread", Direct({"injectFault", "drop", "thread"})},
        {"Thread", Direct({"injectFault", "drop", "Thread"})},
        {"command", Command("injectFault drop thread")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The callable returns as soon as the thread is started. A child that reached the end of
        // this statement would count as not having died, hence the endless wait.
        EXPECT_EXIT(
            {
                c.inject();
                // The fault thread ends the process; wait for it without a time limit.
                for (;;)
                    pause();
            },
            ExitedWithCode(1), HasSubstr("Warn: drop from injectFault command\n"));
    }
}

} // namespace
