/*
 * Checks how drops, fatal errors, quitting, the new handler and the errno texts behave. Whatever
 * ends the process runs inside EXPECT_EXIT, in a child process whose exit status and standard
 * error are then matched, so a shut-down function or cvar set there does not leak into the parent
 * or a later test. The helpers print shut-down calls to standard error and count texts in what was
 * captured. Drops meant to throw run on the main thread against a fake clock, which is moved
 * forward to place a drop inside or outside the 100 ms window.
 */
#include "engine/core/errors/Errors.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <latch>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/DropClockFixture.h"
#include "engine/core/testing/ErrorsTesting.h"

// A handler for std::exception must never catch a drop.
static_assert(!std::is_base_of_v<std::exception, Sys::DropErr>);
static_assert(!std::is_polymorphic_v<Sys::DropErr>);

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing::AllOf;
using testing::ContainsRegex;
using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::Not;

// Counts without overlap, since each search resumes after the previous match: "aa" is found once
// in "aaa". The part must not be empty, or the search would never advance.
size_t CountOccurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The part is captured by value because the matcher is used after this function has returned.
auto OccursOnce(std::string part)
{
    return testing::Truly([part](const std::string& text) { return CountOccurrences(text, part) == 1; });
}

// Also accepts a text without the part, for races where the process may end before anything is
// logged.
auto OccursAtMostOnce(std::string part)
{
    return testing::Truly([part](const std::string& text) { return CountOccurrences(text, part) <= 1; });
}

// Printing to standard error puts the call in the same captured text as the log line, so one
// substring can check both and their order. The view need not be terminated, hence the explicit
// length.
void PrintShutdown(bool error, std::string_view message)
{
    std::fprintf(stderr, "shutdown(%d, %.*s)\n", error ? 1 : 0, static_cast<int>(message.size()), message.data());
}

class Drops : public Sys::detail::DropClockFixture {};

TEST_F(Drops, ThrowsDropErrWithErrorSet)
{
    struct Case {
        const char* name;
        void (*drop)();
        const char* message;
    };
    const Case cases[] = {
        {"plain text is not a format", [] { Sys::Drop("100% done %d"); }, "100% done %d"},
        {"formatted", [] { Sys::Drop("Pak %s version %s not found", std::string("a"), std::string("1.0")); },
            "Pak a version 1.0 not found"},
        {"numbers", [] { Sys::Drop("can't copy %d into a smaller %d", 8, 4); }, "can't copy 8 into a smaller 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A full second is beyond the 100 ms gap, so each drop resets the quick count and none
        // turns fatal.
        Sys::detail::fakeDropNow += 1s;
        try {
            c.drop();
            ADD_FAILURE() << "Drop returned";
        } catch (const Sys::DropErr& drop) {
            EXPECT_TRUE(drop.error());
            EXPECT_EQ(drop.message(), c.message);
        }
    }
}

// Runs drops numbered from 1, each after its gap on the fake clock; reports each one that
// throws as it should, and ends with status 0 when all of them did.
[[noreturn]] void RunDrops(const std::vector<nanoseconds>& gaps)
{
    // The fake clock moves only here, so the gaps are exact to the nanosecond however slowly the
    // child runs.
    for (size_t i = 0; i < gaps.size(); ++i) {
        Sys::detail::fakeDropNow += gaps[i];
        std::string expected = "drop " + std::to_string(i + 1);
        try {
            Sys::Drop("drop %d", static_cast<int>(i + 1));
        } catch (const Sys::DropErr& drop) {
            // Status 3 is neither the 0 of a full run nor the 1 of a fatal drop, so a wrong
            // exception cannot pass for either.
            if (!drop.error() || drop.message() != expected)
                _exit(3);
            std::fprintf(stderr, "thrown %zu\n", i + 1);
        }
    }
    _exit(0);
}

TEST_F(Drops, FifthQuickDropInARowIsFatal)
{
    struct Case {
        const char* name;
        std::vector<nanoseconds> gaps;
        int status;
        std::string lastThrown;
        std::string fatal;
    };
    // The first drop of a run starts the count at 0 and each quick one adds 1. With five drops 10
    // ms apart, drops 2 to 4 reach 3 and are thrown; drop 5 reaches 4, above the limit of 3, and
    // is fatal. In the last case the 200 ms gap resets the count at drop 3, so drops 4 to 6 reach
    // 3 and drop 7 is fatal.
    const Case cases[] = {
        {"five drops 10 ms apart", {10ms, 10ms, 10ms, 10ms, 10ms}, 1, "thrown 4", "drop 5"},
        {"99,999,999 ns is still quick", {1s, 99'999'999ns, 99'999'999ns, 99'999'999ns, 99'999'999ns}, 1,
            "thrown 4", "drop 5"},
        {"a pause of exactly 100 ms resets the count", {10ms, 10ms, 10ms, 10ms, 100ms, 10ms, 10ms, 10ms}, 0,
            "thrown 8", ""},
        {"four quick drops after a reset are fine, the fifth is not",
            {10ms, 10ms, 200ms, 10ms, 10ms, 10ms, 10ms}, 1, "thrown 6", "drop 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty fatal text marks a run in which all drops are thrown, so no warning may appear.
        if (c.fatal.empty()) {
            EXPECT_EXIT(RunDrops(c.gaps), ExitedWithCode(c.status),
                AllOf(HasSubstr(c.lastThrown + "\n"), Not(HasSubstr("Warn"))));
            continue;
        }
        // The fatal drop is not thrown: right after the last thrown one comes its warning.
        EXPECT_EXIT(RunDrops(c.gaps), ExitedWithCode(c.status),
            ContainsRegex(c.lastThrown + "\n[^\n]*Warn: " + c.fatal + "\n"));
    }
}

TEST(Errors, ErrorLogsShutsDownOnceAndExitsWithOne)
{
    // The two lines are matched as one substring, which also proves that the message is logged
    // before the shut-down runs and that both get the formatted text.
    EXPECT_EXIT(
        {
            Sys::SetShutdownFunction(&PrintShutdown);
            Sys::Error("Could not read file '%s': %s", "a.cfg", std::string("gone"));
        },
        ExitedWithCode(1),
        AllOf(HasSubstr("Warn: Could not read file 'a.cfg': gone\n"
                        "shutdown(1, Could not read file 'a.cfg': gone)\n"),
            OccursOnce("shutdown(")));
}

// The shut-down functions of other tests were registered in their own child processes, so none is
// set here and that step is skipped.
TEST(Errors, ErrorWithoutShutdownFunctionExitsWithOne)
{
    EXPECT_EXIT(Sys::Error("Hunk data failed to allocate %iMB", 512), ExitedWithCode(1),
        HasSubstr("Warn: Hunk data failed to allocate 512MB\n"));
}

// The drop leaves the shut-down function as an exception, which Error's shut-down step swallows
// before it ends the process. If the guard took this drop for one quick drop too many, it would
// become a second Error and the status would be 255.
TEST_F(Drops, DropDuringErrorShutdownStillExitsWithOne)
{
    // A subsystem that drops while going down must not bring the process back to work.
    EXPECT_EXIT(
        {
            Sys::SetShutdownFunction([](bool, std::string_view) { Sys::Drop("drop while shutting down"); });
            Sys::Error("first");
        },
        ExitedWithCode(1), HasSubstr("Warn: first\n"));
}

// The second Error finds the in-progress flag already set and calls _exit(-1) before logging. Only
// the low eight bits of a status survive, so -1 is seen as 255.
TEST(Errors, ErrorDuringErrorShutdownExitsWith255AndLogsNothing)
{
    EXPECT_EXIT(
        {
            Sys::SetShutdownFunction([](bool, std::string_view) { Sys::Error("second"); });
            Sys::Error("first");
        },
        ExitedWithCode(255), AllOf(HasSubstr("Warn: first\n"), Not(HasSubstr("second"))));
}

TEST(ErrorsThreads, SecondErrorOnAnotherThreadEndsTheProcessAtOnce)
{
    // The first error is still shutting down when the second arrives from another thread.
    EXPECT_EXIT(
        {
            Sys::SetShutdownFunction([](bool, std::string_view) {
                std::fprintf(stderr, "shutdown begins\n");
                // _exit on the new thread ends the whole process, so join never returns and the
                // line after it is not printed.
                std::thread([] { Sys::Error("second"); }).join();
                std::fprintf(stderr, "shutdown ends\n");
            });
            Sys::Error("first");
        },
        ExitedWithCode(255),
        AllOf(HasSubstr("Warn: first\nshutdown begins\n"), Not(HasSubstr("second")), Not(HasSubstr("shutdown ends"))));
}

// Both are globals because a shut-down function is a plain function pointer, so the lambda that
// uses them cannot capture anything.
std::atomic<int> shutdownCalls = 0;
std::promise<void> neverSet;

// The loser may end the process before the winner has even logged, so the winner's
// message may be missing; what must never happen is a second log line or shut-down.
TEST(ErrorsThreads, OnlyOneOfTwoRacingErrorsShutsDown)
{
    // The latch releases both threads together. The winner blocks in the shut-down on a future
    // that never becomes ready, so the 255 can only come from the loser; a second shut-down would
    // end with 7 instead.
    EXPECT_EXIT(
        {
            Sys::SetShutdownFunction([](bool, std::string_view) {
                if (shutdownCalls.fetch_add(1) > 0)
                    _exit(7);
                // Hold the shut-down open: only the other caller can end the process now.
                neverSet.get_future().wait();
            });
            std::latch start(2);
            std::thread a([&] { start.arrive_and_wait(); Sys::Error("racer a"); });
            std::thread b([&] { start.arrive_and_wait(); Sys::Error("racer b"); });
            a.join();
            b.join();
        },
        ExitedWithCode(255), OccursAtMostOnce("Warn: racer"));
}

// If Drop threw here, the exception would leave the thread's function and std::terminate would
// abort the process, with neither the log line nor the shut-down.
TEST(ErrorsThreads, DropOffTheMainThreadIsFatal)
{
    EXPECT_EXIT(
        {
            Sys::SetShutdownFunction(&PrintShutdown);
            std::thread([] { Sys::Drop("VM: Failed to spawn process: %s", "no"); }).join();
        },
        ExitedWithCode(1),
        HasSubstr("Warn: VM: Failed to spawn process: no\nshutdown(1, VM: Failed to spawn process: no)\n"));
}

TEST(Errors, ExitProcessRunsExitHandlersOnlyWithPedanticShutdown)
{
    struct Case {
        const char* value;
        bool runsExitHandlers;
    };
    const Case cases[] = {{"", false}, {"off", false}, {"0", false}, {"on", true}, {"1", true}, {"enable", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Runs in the child, so neither the cvar change nor the exit handler stays behind in the
        // test process. Status 3 avoids the special wait that ExitProcess has for status 0.
        auto exitProcess = [&] {
            Cvar::SetValue("common.pedanticShutdown", c.value);
            // The handler prints the flag to show that ExitProcess raises it before calling exit,
            // so code run by exit handlers already sees it.
            std::atexit([] { std::fprintf(stderr, "exit handler: exiting=%d\n", Sys::IsProcessExiting() ? 1 : 0); });
            Sys::ExitProcess(3);
        };
        if (c.runsExitHandlers)
            EXPECT_EXIT(exitProcess(), ExitedWithCode(3), HasSubstr("exit handler: exiting=1\n"));
        else
            EXPECT_EXIT(exitProcess(), ExitedWithCode(3), Not(HasSubstr("exit handler")));
    }
    // The flag was raised only in the children; were it set here, logging in later tests could be
    // affected.
    EXPECT_FALSE(Sys::IsProcessExiting());
}

TEST(Errors, QuitLogsShutsDownWithoutErrorAndExitsWithZero)
{
    struct Case {
        const char* message;
        const char* logged;
    };
    const Case cases[] = {
        {"", "Quitting\nshutdown(0, )\n"},
        {"see you later", "Quitting: see you later\nshutdown(0, see you later)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Status 0 also shows that no fatal error was in progress, since ExitProcess would then
        // wait for good instead of exiting.
        EXPECT_EXIT(
            {
                Sys::SetShutdownFunction(&PrintShutdown);
                Sys::Quit(c.message);
            },
            ExitedWithCode(0), HasSubstr(c.logged));
    }
}

TEST(Errors, OutOfMemoryIsFatal)
{
    // The handler is installed by a static initialiser, so it must be present before any test
    // runs. Calling it directly checks its effect without having to exhaust memory.
    std::new_handler handler = std::get_new_handler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EXIT(handler(), ExitedWithCode(1), HasSubstr("Warn: Out of memory\n"));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through these macros, Clang through __has_feature. That test is
// nested below because a compiler without __has_feature could not parse its use in the same
// condition.
#define VEXMOR_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEXMOR_SANITIZED_ALLOCATOR 1
#endif
#endif

#ifndef VEXMOR_SANITIZED_ALLOCATOR
TEST(Errors, ExhaustedAllocationIsFatal)
{
    // The sanitizers' allocators report an impossible size themselves, so only here.
    volatile size_t impossible = size_t(1) << 62;
    // Kept in a volatile: the compiler may drop an allocation whose result goes unused.
    void* volatile allocation = nullptr;
    // operator new calls the new handler when it cannot get the memory, and this handler never
    // returns. The assignment belongs to the child, so the parent's pointer stays null.
    EXPECT_EXIT(allocation = ::operator new(impossible), ExitedWithCode(1), HasSubstr("Warn: Out of memory\n"));
    EXPECT_EQ(allocation, nullptr);
}
#endif

TEST(StrError, WritesTheTextOfErrno)
{
    struct Case {
        int number;
        const char* text;
    };
    const Case cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {12345, "Unknown error 12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[Sys::kStrErrorBufferSize];
        // The filler makes a missing terminator show up as trailing x characters in the
        // comparison.
        std::memset(buffer, 'x', sizeof(buffer));
        // Set right before the call, because other library calls in between could change errno.
        errno = c.number;
        EXPECT_EQ(Sys::StrError(buffer), 0);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST(StrError, LongTextIsCutTo255Characters)
{
    struct Case {
        size_t length;
        size_t kept;
    };
    // The copy takes the text and its terminator, at most 256 bytes. A length of 255 just fits;
    // 256 would need 257 bytes, so the last copied character is overwritten by the terminator and
    // 255 remain. Length 0 copies the terminator alone.
    const Case cases[] = {{0, 0}, {254, 254}, {255, 255}, {256, 255}, {1000, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string text(c.length, 'e');
        char buffer[Sys::kStrErrorBufferSize];
        std::memset(buffer, 'x', sizeof(buffer));
        // Called directly because a text of a chosen length cannot be requested through errno.
        Sys::detail::CopyErrorText(text.c_str(), buffer);
        EXPECT_EQ(std::string(buffer), std::string(c.kept, 'e'));
    }
}

} // namespace
