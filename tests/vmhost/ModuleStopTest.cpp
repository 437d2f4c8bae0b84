// Stopping the test module: crashed, exited and stuck processes, joined and detached
// module threads.

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>

#include <gmock/gmock.h>

#include "tests/vmhost/GameHost.h"

namespace {

using namespace ModuleTest;

class ModuleStop : public ModuleFixture {};

// Waits until the process has ended without reaping it, so that Free finds it ended.
void WaitUntilEnded(pid_t pid)
{
    siginfo_t info = {};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

TEST_F(ModuleStop, FreeOnAStoppedHostDoesNothing)
{
    Cvar::SetValue("vm.sgame.logSyscalls", "on");
    CaptureTarget capture;
    GameHost host;
    host.Free();
    EXPECT_FALSE(host.IsActive());
    EXPECT_TRUE(capture.lines.empty());
}

TEST_F(ModuleStop, AnEndedProcessIsReportedAndNotKilled)
{
    struct Case {
        std::string scenario;
        std::string warning; // "" when nothing is logged
    };
    std::vector<Case> cases = {
        {"crash", Str::Format("VM exited with signal %d: %s", SIGSEGV, std::string(strsignal(SIGSEGV)))},
        {"exitcode", "VM exited with non-zero exit code 3"},
    };
    Cvar::SetValue("vm.sgame.type", "2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        Cvar::SetValue("test.sgame.scenario", c.scenario);
        CaptureTarget capture;
        GameHost host;
        // The module ends inside the first call, so the call drops.
        EXPECT_EQ(Sys::detail::DropMessage([&] { host.Start(); }), "IPC: Socket closed by remote end");
        pid_t pid = host.Pid();
        WaitUntilEnded(pid);
        host.Free();
        EXPECT_EQ(host.Pid(), -1);
        // Reported with its own status: a SIGKILL from Free would have shown as signal 9.
        EXPECT_NE(LineWith(capture, c.warning), "");
        EXPECT_EQ(LineWith(capture, "signal 9"), "");
        errno = 0;
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "not reaped";
        EXPECT_EQ(errno, ECHILD);
    }
}

TEST_F(ModuleStop, ARunningProcessIsKilledAndReaped)
{
    Cvar::SetValue("vm.sgame.type", "2");
    Cvar::SetValue("test.sgame.scenario", "ignoreexit");
    CaptureTarget capture;
    GameHost host;
    host.Start();
    pid_t pid = host.Pid();
    host.Free();
    EXPECT_EQ(host.Pid(), -1);
    // No zombie left behind, and the kill is not reported as the module's own end.
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(LineWith(capture, "VM exited"), "");
}

// The module's messages lie unread in the engine's end of the socket when it stops the
// module: closing that end at once would reset the connection before the module thread
// reads its exit request.
TEST_F(ModuleStop, AModuleThreadReadsItsExitOverMessagesTheEngineLeftUnread)
{
    Cvar::SetValue("vm.sgame.type", "3");
    Cvar::SetValue("test.sgame.scenario", "unread");
    const std::string marker = home + "/exit-read";
    Cvar::SetValue("test.sgame.marker", marker);
    GameHost host;
    host.Start();
    host.Free();
    EXPECT_EQ(ReadFile(marker), "exit read");
}

TEST_F(ModuleStop, AStuckThreadIsDetachedAndItsLibraryKept)
{
    Cvar::SetValue("vm.sgame.type", "3");
    std::string path = ModuleDir() + "/sgame-native-dll.so";
    {
        Cvar::SetValue("test.sgame.scenario", "ignoreexit");
        CaptureTarget capture;
        GameHost host;
        host.Start();
        // Waits the 500 ms the module thread is given.
        host.Free();
        EXPECT_NE(LineWith(capture, "The VM thread doesn't seem to stop, detaching it (bad things WILL ensue)"), "");
        EXPECT_EQ(LineWith(capture, "Waiting for the VM thread..."), "");
        EXPECT_FALSE(host.IsActive());
        EXPECT_EQ(host.NativeLibrary(), nullptr);
    }
    // The detached thread still runs the library's code, so it must stay loaded.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr);
    if (library)
        dlclose(library);

    // A later start is not disturbed by the thread left behind.
    Cvar::SetValue("test.sgame.scenario", "");
    CaptureTarget capture;
    GameHost host;
    host.Start();
    EXPECT_EQ(host.RunFrame(2), 2 + 12);
    host.Free();
    EXPECT_NE(LineWith(capture, "Waiting for the VM thread..."), "");
}

} // namespace
