#include "engine/core/crash/Crash.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/crash/CrashDumpFile.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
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

// A descriptor that this scope owns until it is given away with Release.
class ScopedFd {
public:
    explicit ScopedFd(int fd)
        : m_fd(fd)
    {
    }
    ~ScopedFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    [[nodiscard]] int Get() const { return m_fd; }
    [[nodiscard]] int Release() { return std::exchange(m_fd, -1); }
    void Reset()
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

private:
    int m_fd;
};

bool SetDescriptorFlag(int fd, int flag, bool on)
{
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0)
        return false;
    return ::fcntl(fd, F_SETFD, on ? flags | flag : flags & ~flag) == 0;
}

bool SetNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The server end goes to crash_server through the exec; the client end stays with the engine.
bool PrepareSocketEnds(int clientEnd, int serverEnd)
{
    int on = 1;
    return ::setsockopt(serverEnd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) == 0 && SetNonBlocking(serverEnd)
        && SetDescriptorFlag(serverEnd, FD_CLOEXEC, false) && SetDescriptorFlag(clientEnd, FD_CLOEXEC, true);
}

bool ReadAll(int fd, void* buffer, size_t size, size_t& got)
{
    got = 0;
    while (got < size) {
        ssize_t count = ::read(fd, static_cast<char*>(buffer) + got, size - got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count == 0;
        got += static_cast<size_t>(count);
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
    ::execv(serverPath.c_str(), argv);
    int error = errno;
    // Tell the waiting child that it is not the engine after all.
    ssize_t written;
    do
        written = ::write(statusWrite, &error, sizeof(error));
    while (written < 0 && errno == EINTR);
    return error;
}

} // namespace

void InstallFatalSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = &CrashSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signal : kFatalSignals)
        sigaction(signal, &action, nullptr);
}

void CrashSignalHandler(int signal)
{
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
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        CrashLogger().Warn("Failed to start crash logging server");
        return false;
    }
    ScopedFd clientEnd(ends[0]);
    ScopedFd serverEnd(ends[1]);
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
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        CrashLogger().Warn("Failed to start crash logging server: %s", ErrnoText(errno));
        return false;
    }
    ScopedFd statusRead(status[0]);
    ScopedFd statusWrite(status[1]);

    pid_t started = ::getpid();
    pid_t child = ::fork();
    if (child < 0) {
        CrashLogger().Warn("Failed to start crash logging server: %s", ErrnoText(errno));
        return false;
    }

    if (child > 0) {
        statusRead.Reset();
        int error = ExecServer(fdText, child, statusWrite.Get());
        statusWrite.Reset();
        // The child ends as soon as it reads the failure; this process stays the engine.
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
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
    crashClient = detail::CrashClient::Install(clientEnd.Release());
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
