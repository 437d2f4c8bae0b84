#include "engine/core/console/CursesConsole.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string DescriptorTarget(int fd)
{
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored).string();
}

// Makes a pseudo-terminal standard input and output, with a thread that reads whatever
// curses draws so that drawing never blocks; its master side, or -1.
int TerminalOnStandardStreams()
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return -1;
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    setenv("TERM", "xterm", 1);
    std::thread([master] {
        char buffer[4096];
        while (read(master, buffer, sizeof(buffer)) > 0) { }
    }).detach();
    return master;
}

// In a child whose standard input and output are a pseudo-terminal: four threads log while
// the main thread takes typed input, and every line arrives. Exit codes tell what failed.
int LogFromFourThreadsWhileTyping()
{
    int master = TerminalOnStandardStreams();
    if (master < 0)
        return 2;

    const std::string stderrBefore = DescriptorTarget(STDERR_FILENO);
    if (!CursesConsole_Init())
        return 3;
    if (DescriptorTarget(STDERR_FILENO) != "/dev/null")
        return 4;
    // A file opened now must not become standard error.
    int opened = open("/dev/zero", O_RDONLY | O_CLOEXEC);
    if (opened == STDERR_FILENO)
        return 5;
    close(opened);

    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::atomic<int> running { kThreads };
    std::vector<std::thread> loggers;
    for (int t = 0; t < kThreads; ++t) {
        loggers.emplace_back([t, &running] {
            for (int i = 0; i < kLines; ++i) {
                // One call: the terminal target prints a message and its line feed under
                // its own lock, which keeps other threads' text out between them.
                CursesConsole_Print("t" + std::to_string(t) + "-" + std::to_string(i) + "\n");
            }
            running.fetch_sub(1);
        });
    }
    while (running.load() > 0) {
        if (write(master, "ab\x7f", 3) != 3)
            return 6;
        CursesConsole_Input();
    }
    for (std::thread& logger : loggers)
        logger.join();
    CursesConsole_Input();

    const std::string kept = Console::detail::CursesKeptText();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            if (kept.find("t" + std::to_string(t) + "-" + std::to_string(i) + "\n") == std::string::npos)
                return 7;
        }
    }
    CursesConsole_Shutdown();
    if (CursesConsole_IsActive() || DescriptorTarget(STDERR_FILENO) != stderrBefore)
        return 8;
    return 0;
}

TEST(CursesConsole, ThreadsLogWhileTheMainThreadTakesInput)
{
    EXPECT_EXIT(std::_Exit(LogFromFourThreadsWhileTyping()), testing::ExitedWithCode(0), "");
}

// Text past what a layout keeps leaves only its newest part, a single huge message too.
int KeptTextIsBounded()
{
    if (TerminalOnStandardStreams() < 0)
        return 2;
    if (!CursesConsole_Init())
        return 3;
    std::string huge(40000, 'h');
    huge += "END";
    CursesConsole_Print(huge);
    std::string kept = Console::detail::CursesKeptText();
    if (kept.size() >= 32768 || !kept.ends_with("hhhEND"))
        return 4;
    for (int i = 0; i < 3000; ++i)
        CursesConsole_Print("line " + std::to_string(i) + "\n");
    kept = Console::detail::CursesKeptText();
    if (kept.size() >= 65536 || kept.size() < 32768 - 20 || !kept.ends_with("line 2999\n"))
        return 5;
    CursesConsole_Shutdown();
    return 0;
}

TEST(CursesConsole, KeptTextIsBoundedAndKeepsTheNewest)
{
    EXPECT_EXIT(std::_Exit(KeptTextIsBounded()), testing::ExitedWithCode(0), "");
}

} // namespace
