#include "engine/core/crash/Crash.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/os/AlternateSignalStack.h"
#include "engine/core/testing/CrashTesting.h"
#include "engine/core/testing/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::KilledBySignal;
using testing::Not;

std::vector<std::string> FilesIn(const std::string& directory)
{
    std::vector<std::string> paths;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(directory, ignored))
        paths.push_back(entry.path().string());
    return paths;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What start-up has done by the time it prepares crash dumps: the fatal-signal handler is in
// place and the termination signals are blocked.
void StartUpAsTheEngineDoes()
{
    Sys::InstallFatalSignalHandlers();
    sigset_t termination;
    sigemptyset(&termination);
    for (int signal : {SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGHUP})
        sigaddset(&termination, signal);
    pthread_sigmask(SIG_BLOCK, &termination, nullptr);
}

// Never reached: only there so that the recursion has an end the compiler cannot see past.
volatile int overflowEnd = -1;

int OverflowStack(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == overflowEnd)
        return 0;
    return OverflowStack(depth + 1) + frame[0];
}

// A thread of the engine as every one starts: with its alternate signal stack.
// ThreadSanitizer's signal wrapper cannot be relied on to take the fault of a thread whose
// stack has overflowed (it needs stack of its own before the handler's alternate stack is
// reached), so the stack-overflow cases run in the other builds only.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXMOR_UNDER_TSAN 1
#endif
#endif
#ifdef VEXMOR_UNDER_TSAN
constexpr bool kUnderTsan = true;
#else
constexpr bool kUnderTsan = false;
#endif

bool IsStackOverflowCase(std::string_view name)
{
    return name.starts_with("stack overflow");
}

void OverflowStackOnAThread()
{
    std::thread([] {
        Sys::UseAlternateSignalStack();
        (void)OverflowStack(0);
    }).detach();
}

// Where crash_server is built.
std::string BuiltServer()
{
    return std::string(VEXMOR_BINARY_DIR) + "/crash_server";
}

class CrashHandling : public testing::Test {
protected:
    void SetUp() override
    {
        // Forked, not re-run: the child must see this fixture's scratch directory.
        GTEST_FLAG_SET(death_test_style, "fast");
        ASSERT_FALSE(m_home.Path().empty());
        m_dumps = m_home.Path() + "/crashdump/";
    }

    // Start-up's crash-dump step, as far as crash handling takes part in it.
    bool PrepareCrashDumps(const std::string& server, bool enabled)
    {
        Sys::SetCrashPaths(m_home.Path() + "/crashdump", server);
        std::error_code err;
        fs::create_directories(m_dumps, err);
        return !err && enabled && Sys::StartCrashHandler();
    }

    // The same in the death-test child; ends it with status 10 when the engine does not go
    // on in a child with the server running.
    void StartWithServer()
    {
        StartUpAsTheEngineDoes();
        pid_t started = getpid();
        if (!PrepareCrashDumps(BuiltServer(), true) || getpid() == started)
            _exit(10);
    }

    ScratchDir m_home;
    std::string m_dumps;
};

TEST_F(CrashHandling, FatalSignalsWithoutServerAreFatalErrors)
{
    struct Case {
        const char* name;
        void (*fault)();
        const char* message;
    };
    // A signal raised stands for the faults that the sanitizers would report themselves.
    const Case cases[] = {
        {"segfault", [] { Cmd::ExecuteCommand("injectFault segfault"); }, "Crashed with signal 11: Segmentation fault\n"},
        {"abort", [] { Cmd::ExecuteCommand("injectFault abort"); }, "Crashed with signal 6: Aborted\n"},
        {"segfault on another thread", [] { Cmd::ExecuteCommand("injectFault segfault thread"); },
            "Crashed with signal 11: Segmentation fault\n"},
        {"stack overflow", [] { (void)OverflowStack(0); }, "Crashed with signal 11: Segmentation fault\n"},
        {"stack overflow on another thread", &OverflowStackOnAThread, "Crashed with signal 11: Segmentation fault\n"},
        {"SIGFPE", [] { raise(SIGFPE); }, "Crashed with signal 8: Floating point exception\n"},
        {"SIGBUS", [] { raise(SIGBUS); }, "Crashed with signal 7: Bus error\n"},
        {"SIGILL", [] { raise(SIGILL); }, "Crashed with signal 4: Illegal instruction\n"},
        {"SIGTRAP", [] { raise(SIGTRAP); }, "Crashed with signal 5: Trace/breakpoint trap\n"},
    };
    for (const Case& c : cases) {
        if (kUnderTsan && IsStackOverflowCase(c.name))
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                StartUpAsTheEngineDoes();
                if (PrepareCrashDumps(BuiltServer(), false))
                    _exit(10);
                c.fault();
                // The thread form faults on another thread while this one waits.
                for (;;)
                    pause();
            },
            ExitedWithCode(1), AllOf(HasSubstr(std::string("Warn: ") + c.message), Not(HasSubstr("crash dump"))));
        EXPECT_TRUE(fs::is_directory(m_dumps));
        EXPECT_TRUE(FilesIn(m_dumps).empty());
    }
}

TEST_F(CrashHandling, SecondFaultDuringTheShutDownTakesTheDefaultAction)
{
    EXPECT_EXIT(
        {
            Sys::InstallFatalSignalHandlers();
            Sys::SetShutdownFunction([](bool, std::string_view) { Cmd::ExecuteCommand("injectFault segfault"); });
            Cmd::ExecuteCommand("injectFault segfault");
        },
        KilledBySignal(SIGSEGV), HasSubstr("Crashed with signal 11: Segmentation fault"));
}

std::promise<void> neverKept;

TEST_F(CrashHandling, AlarmEndsAShutDownStuckAfterAFatalSignal)
{
    EXPECT_EXIT(
        {
            Sys::detail::SetCrashAlarmSeconds(1);
            Sys::InstallFatalSignalHandlers();
            // Stands for a lock that the crashed thread held.
            Sys::SetShutdownFunction([](bool, std::string_view) { neverKept.get_future().wait(); });
            Cmd::ExecuteCommand("injectFault segfault");
        },
        KilledBySignal(SIGALRM), HasSubstr("Crashed with signal 11: Segmentation fault"));
}

std::atomic<bool> errorShutdownEntered = false;

// The orderly quit's shut-down lets another thread fault and returns once that fault's own
// shut-down has begun, which then takes long (a lock, a slow disk) as such one may.
void QuitWhileAnotherThreadFaults(bool error, std::string_view)
{
    if (error) {
        errorShutdownEntered.store(true);
        errorShutdownEntered.notify_all();
        neverKept.get_future().wait();
    }
    Cmd::ExecuteCommand("injectFault segfault thread");
    errorShutdownEntered.wait(false);
}

// The quit must not end the process with 0 before the fault's handling ends it; here the
// alarm does, since that handling never finishes.
TEST_F(CrashHandling, FaultOnAnotherThreadDuringAQuitIsNoSuccess)
{
    EXPECT_EXIT(
        {
            Sys::detail::SetCrashAlarmSeconds(1);
            Sys::InstallFatalSignalHandlers();
            Sys::SetShutdownFunction(&QuitWhileAnotherThreadFaults);
            Sys::Quit("");
        },
        KilledBySignal(SIGALRM), AllOf(HasSubstr("Quitting\n"), HasSubstr("Crashed with signal 11: Segmentation fault")));
}

TEST_F(CrashHandling, ServerWritesADumpAndTheStartedProcessExitsWithOne)
{
    struct Case {
        const char* name;
        void (*fault)();
        const char* signal;
    };
    const Case cases[] = {
        {"injectFault segfault", [] { Cmd::ExecuteCommand("injectFault segfault"); }, "signal: 11 (Segmentation fault)"},
        {"injectFault abort thread", [] { Cmd::ExecuteCommand("injectFault abort thread"); }, "signal: 6 (Aborted)"},
        {"stack overflow", [] { (void)OverflowStack(0); }, "signal: 11 (Segmentation fault)"},
        {"stack overflow on another thread", &OverflowStackOnAThread, "signal: 11 (Segmentation fault)"},
    };
    for (const Case& c : cases) {
        if (kUnderTsan && IsStackOverflowCase(c.name))
            continue;
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dumps);
        EXPECT_EXIT(
            {
                StartWithServer();
                std::fprintf(stderr, "engine pid %d\n", static_cast<int>(getpid()));
                c.fault();
                for (;;)
                    pause();
            },
            ExitedWithCode(1),
            AllOf(HasSubstr("Wrote crash dump to " + m_dumps + "crash-engine-"), HasSubstr("Warn: Crashed with signal")));

        std::vector<std::string> dumps = FilesIn(m_dumps);
        ASSERT_EQ(dumps.size(), 1u);
        std::string dump = ReadFile(dumps[0]);
        EXPECT_THAT(dump, HasSubstr(std::string("\n") + c.signal + "\n"));
        for (const char* part : {"\npid: ", "\nthread: ", "\n  rip      0x", "\nbacktrace:\n  #0  0x", "vexmor_core_tests+0x",
                 "\nmemory map:\n", "[stack]"})
            EXPECT_THAT(dump, HasSubstr(part));
    }
}

TEST_F(CrashHandling, QuitAndExitStatusesReachTheStartedProcess)
{
    EXPECT_EXIT(
        {
            StartWithServer();
            Cmd::ExecuteCommand("quit");
        },
        ExitedWithCode(0), HasSubstr("Quitting\n"));
    EXPECT_EXIT(
        {
            StartWithServer();
            Sys::ExitProcess(3);
        },
        ExitedWithCode(3), Not(HasSubstr("Warn")));
    EXPECT_TRUE(FilesIn(m_dumps).empty());
}

TEST_F(CrashHandling, TerminationSignalsAtTheStartedPidReachTheEngine)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        EXPECT_EXIT(
            {
                StartWithServer();
                // Stands for start-up's signal-handling thread, started again in the engine.
                std::thread([signal] {
                    sigset_t wanted;
                    sigemptyset(&wanted);
                    sigaddset(&wanted, signal);
                    int received = 0;
                    sigwait(&wanted, &received);
                    std::fprintf(stderr, "engine got %d\n", received);
                    Sys::Quit("");
                }).detach();
                kill(getppid(), signal);
                for (;;)
                    pause();
            },
            ExitedWithCode(0), HasSubstr(Str::Format("engine got %d\nQuitting\n", signal)));
    }
}

TEST_F(CrashHandling, KillingTheStartedProcessEndsTheEngine)
{
    const std::string pidFile = m_home.Path() + "/engine.pid";
    EXPECT_EXIT(
        {
            StartWithServer();
            std::ofstream(pidFile) << getpid() << "\n";
            kill(getppid(), SIGKILL);
            for (;;)
                pause();
        },
        KilledBySignal(SIGKILL), "");
    pid_t engine = std::stoi(ReadFile(pidFile));
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, engine, 0));
    if (pidfd < 0) {
        EXPECT_EQ(errno, ESRCH) << "the engine has already gone";
        return;
    }
    // A guard against a leftover engine, not a synchronisation: the wait ends when it does.
    pollfd ended = {pidfd, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 30000), 1) << "engine " << engine << " outlived the started process";
    close(pidfd);
}

TEST_F(CrashHandling, ServerEndOfTheSocketDoesNotLeakIntoTheEngine)
{
    EXPECT_EXIT(
        {
            StartWithServer();
            // Every descriptor a later exec would pass on, other than the standard three.
            for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
                int fd = std::stoi(entry.path().filename().string());
                int flags = fcntl(fd, F_GETFD);
                struct stat status;
                if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC) && fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode))
                    std::fprintf(stderr, "inheritable socket %d\n", fd);
            }
            Sys::Quit("");
        },
        ExitedWithCode(0), AllOf(HasSubstr("Quitting"), Not(HasSubstr("inheritable socket"))));
}

TEST_F(CrashHandling, MissingOrUnrunnableServerIsAWarningAndTheEngineGoesOn)
{
    ScratchDir lib;
    ASSERT_FALSE(lib.Path().empty());
    struct Case {
        const char* name;
        mode_t mode; // 0: no file at all
        const char* reason;
    };
    const Case cases[] = {
        {"missing", 0, "No such file or directory"},
        {"not executable", 0644, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string server = lib.Path() + "/crash_server";
        fs::remove(server);
        if (c.mode) {
            std::ofstream(server) << "#!/bin/sh\nexit 0\n";
            fs::permissions(server, static_cast<fs::perms>(c.mode));
        }
        EXPECT_EXIT(
            {
                StartUpAsTheEngineDoes();
                pid_t started = getpid();
                bool running = PrepareCrashDumps(server, true);
                std::fprintf(stderr, "running=%d same pid=%d\n", running, getpid() == started);
                Cmd::ExecuteCommand("quit");
            },
            ExitedWithCode(0),
            AllOf(HasSubstr(std::string("Warn: Failed to start crash logging server: ") + c.reason + "\n"),
                HasSubstr("running=0 same pid=1\nQuitting\n")));
    }
}

TEST_F(CrashHandling, DebugLevelShowsTheServerCommandLine)
{
    EXPECT_EXIT(
        {
            Cvar::SetValue("logs.level.common.breakpad", "debug");
            StartWithServer();
            Cmd::ExecuteCommand("quit");
        },
        ExitedWithCode(0),
        AllOf(testing::ContainsRegex("Debug: Starting crash server with the following command line: " + BuiltServer()
                + " [0-9]+ " + m_dumps + " <child pid>\n")));
}

} // namespace
