#include "engine/core/crash/Crash.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <utility>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/crash/CrashDumpFile.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/AlternateSignalStack.h"
#include "engine/core/os/Syscalls.h"
#include "engine/core/detail/CrashClient.h"
#include "engine/core/testing/CrashTesting.h"

namespace Sys {

namespace {

constexpr std::array<int, 6> kFatalSignals = {SIGILL, SIGFPE, SIGSEGV, SIGABRT, SIGBUS, SIGTRAP};

// A few seconds: an orderly shut-down takes far less, and a crash must not leave a hung
// process behind.
constexpr unsigned kCrashAlarmSeconds = 5;
unsigned crashAlarmSeconds = kCrashAlarmSeconds;

// Set once by start-up on the main thread, before any module can send a dump.
std::string crashDumpPath;
std::string serverPath;

// The one crash client of the process; it lives until the process ends.
std::unique_ptr<detail::CrashClient> crashClient;

int64_t SystemWallClockMilliseconds()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

detail::WallClockFunction wallClock = &SystemWallClockMilliseconds;

std::string ErrnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// The server end goes to crash_server through the exec; the client end stays with the engine.
bool PrepareSocketEnds(int clientEnd, int serverEnd)
{
    int on = 1;
    return SetSocketOption(serverEnd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) && SetNonBlocking(serverEnd)
        && SetCloseOnExec(serverEnd, false) && SetCloseOnExec(clientEnd, true);
}

bool ReadAll(int fd, void* buffer, size_t size, size_t& got)
{
    got = 0;
    while (got < size) {
        auto count = Read(fd, static_cast<char*>(buffer) + got, size - got);
        if (count.Failed() || count.Value() == 0)
            return count && count.Value() == 0;
        got += count.Value();
    }
    return true;
}

// The process the user started: becomes crash_server, keeping its process id. Returns only
// when the exec failed, with its errno value.
int ExecServer(const std::string& fdText, pid_t child, int statusWrite)
{
    std::string pidText = Str::Format("%d", static_cast<int>(child));
    char* argv[] = {const_cast<char*>(serverPath.c_str()), const_cast<char*>(fdText.c_str()),
        const_cast<char*>(crashDumpPath.c_str()), pidText.data(), nullptr};
    int error = Exec(serverPath.c_str(), argv).Error().value();
    // Tell the waiting child that it is not the engine after all. Should this fail, the
    // child reads the end of the pipe instead and ends all the same.
    (void)Write(statusWrite, &error, sizeof(error));
    return error;
}

} // namespace

void InstallFatalSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = &CrashSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    UseAlternateSignalStack();
    for (int signal : kFatalSignals)
        sigaction(signal, &action, nullptr);
}

void CrashSignalHandler(int signal)
{
    NoteFatalSignal();
    struct sigaction alarmAction = {};
    alarmAction.sa_handler = SIG_DFL;
    sigaction(SIGALRM, &alarmAction, nullptr);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    ::alarm(crashAlarmSeconds);

    Error("Crashed with signal %d: %s", signal, ::strsignal(signal));
}

Log::Logger& CrashLogger()
{
    static Log::Logger logger("common.breakpad");
    return logger;
}

namespace {
// Registers the logger's level cvar before main, as every static logger does.
[[maybe_unused]] Log::Logger& crashLoggerRegistration = CrashLogger();
} // namespace

void SetCrashPaths(std::string dumpPath, std::string crashServerPath)
{
    crashDumpPath = std::move(dumpPath);
    if (crashDumpPath.empty() || crashDumpPath.back() != '/')
        crashDumpPath += '/';
    serverPath = std::move(crashServerPath);
}

std::string GetCrashDumpPath()
{
    return crashDumpPath;
}

bool StartCrashHandler()
{
    auto ends = SocketPair(AF_UNIX, SOCK_SEQPACKET);
    if (ends.Failed()) {
        CrashLogger().Warn("Failed to start crash logging server");
        return false;
    }
    OwnedFd clientEnd = std::move(ends.Value().first);
    OwnedFd serverEnd = std::move(ends.Value().second);
    if (!PrepareSocketEnds(clientEnd.Get(), serverEnd.Get())) {
        CrashLogger().Warn("Failed to start crash logging server");
        return false;
    }

    std::string fdText = Str::Format("%d", serverEnd.Get());
    if (CrashLogger().Admits(Log::Level::DEBUG)) {
        CrashLogger().Debug("Starting crash server with the following command line: %s %s %s <child pid>", serverPath,
            fdText, crashDumpPath);
    }

    // Tells the child whether the exec worked: closed by the exec on success, an errno
    // value written by the parent when it failed.
    auto status = Pipe();
    if (status.Failed()) {
        CrashLogger().Warn("Failed to start crash logging server: %s", ErrnoText(status.Error().value()));
        return false;
    }
    OwnedFd statusRead = std::move(status.Value().first);
    OwnedFd statusWrite = std::move(status.Value().second);

    pid_t started = ::getpid();
    auto forked = Fork();
    if (forked.Failed()) {
        CrashLogger().Warn("Failed to start crash logging server: %s", ErrnoText(forked.Error().value()));
        return false;
    }
    pid_t child = forked.Value();

    if (child > 0) {
        statusRead.Reset();
        int error = ExecServer(fdText, child, statusWrite.Get());
        statusWrite.Reset();
        // The child ends as soon as it reads the failure; this process stays the engine. It
        // cannot be lost to anyone else, so the wait has nothing to report.
        (void)WaitPid(child, nullptr, 0);
        CrashLogger().Warn("Failed to start crash logging server: %s", ErrnoText(error));
        return false;
    }

    statusWrite.Reset();
    // Whoever kills the pid the user knows, even with SIGKILL, ends the engine too, instead
    // of leaving it running unseen with the single-instance lock.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != started)
        ::_exit(0);
    int execError = 0;
    size_t got = 0;
    bool read = ReadAll(statusRead.Get(), &execError, sizeof(execError), got);
    if (!read || got != 0)
        ::_exit(0);
    statusRead.Reset();
    // The server end must not leak into processes the engine starts later (game modules).
    serverEnd.Reset();

    crashClient.reset();
    crashClient = detail::CrashClient::Install(std::move(clientEnd));
    return true;
}

void NaclCrashDump(std::string_view moduleName, std::span<const uint8_t> dump)
{
    if (dump.size() > kMaxNaclCrashDumpSize) {
        CrashLogger().Warn("Ignoring NaCl crash dump request: size too large");
        return;
    }
    std::string stem = Str::Format("crash-nacl-%s-%ld", moduleName, static_cast<long>(wallClock()));
    int error = 0;
    std::optional<CrashDumpFile> file = CrashDumpFile::Create(crashDumpPath, stem, ".dmp", error);
    if (!file) {
        CrashLogger().Warn("Error while writing crash dump: %s", ErrnoText(error));
        return;
    }
    error = file->WriteAll(dump);
    if (!error)
        error = file->Close();
    if (error) {
        CrashLogger().Warn("Error while writing crash dump: %s", ErrnoText(error));
        return;
    }
    CrashLogger().Notice("Wrote crash dump to %s", file->Path());
}

namespace detail {

void SetCrashDumpClock(WallClockFunction now)
{
    wallClock = now ? now : &SystemWallClockMilliseconds;
}

void SetCrashAlarmSeconds(unsigned seconds)
{
    crashAlarmSeconds = seconds;
}

} // namespace detail

} // namespace Sys
