#include "engine/core/app/SingleInstance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <thread>
#include <utility>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/MD5.h"
#include "engine/core/os/AlternateSignalStack.h"
#include "engine/core/os/Syscalls.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/Path.h"
#include "engine/core/console/TerminalConsole.h"

namespace Sys {

namespace {

// The application's per-instance file-name suffix; this program has none.
constexpr std::string_view kInstanceSuffix = "";

// What shut-down needs, and the sockets. Written by start-up before the listener starts.
struct SingletonState {
    std::string socketDirectory;
    std::string socketPath;
    std::string lockPath;
    bool created = false;
    OwnedFd socketFd;
    OwnedFd lockFd;
};

// Never destroyed: the detached listener thread blocks on the socket until the process
// ends, so closing it in the static destructors would wake the thread into a world that is
// being torn down (a logger whose level cvar is gone already). The lock stays held to the end.
SingletonState& State()
{
    static SingletonState& state = *new SingletonState;
    return state;
}

std::string ErrorText(int error)
{
    return std::strerror(error);
}

// Removing what is already gone is no failure: the goal of the removal holds.
void WarnUnlessRemoved(const std::string& path, const Result<void>& removed)
{
    if (removed.Failed() && removed.Error() != std::errc::no_such_file_or_directory)
        Log::DefaultLogger().Warn("Could not remove %s: %s", path, removed.Error().message());
}

sockaddr_un SocketAddress(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// The socket folder is ours alone: a real folder (not a link), owned by us, closed to
// group and others. Anything else could be someone else's listener waiting for our
// commands. Missing is fine: nobody listens there then.
enum class FolderCheck { Missing, Safe };
FolderCheck CheckSocketFolder(const std::string& path)
{
    auto status = LStat(path);
    if (status.Failed()) {
        if (status.Error() == std::errc::no_such_file_or_directory)
            return FolderCheck::Missing;
        Sys::Error("Unsafe singleton socket folder %s: %s", path, status.Error().message());
    }
    const struct stat& info = status.Value();
    if (!S_ISDIR(info.st_mode))
        Sys::Error("Unsafe singleton socket folder %s: not a folder", path);
    if (info.st_uid != geteuid())
        Sys::Error("Unsafe singleton socket folder %s: owned by another user", path);
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        Sys::Error("Unsafe singleton socket folder %s: open to group or others", path);
    return FolderCheck::Safe;
}

[[noreturn]] void ForwardCommands(OwnedFd fd, std::string_view commands)
{
    Log::Logger& logger = Log::DefaultLogger();
    logger.Notice("Existing instance found");
    if (commands.empty()) {
        logger.Notice("No commands given, exiting...");
    } else {
        logger.Notice("Forwarding commands to existing instance");
        auto written = Send(fd.Get(), commands.data(), commands.size(), MSG_NOSIGNAL);
        if (written.Failed())
            logger.Warn("Could not send commands through socket: %s", written.Error().message());
        else if (written.Value() < commands.size())
            logger.Warn("Could not send commands through socket: %s", "Short write");
    }
    fd.Reset();
    RestoreConsole();
    Sys::ExitProcess(0);
}

// Connects to the owner's socket; the connected descriptor, or the error of the attempt
// (ENOENT when nobody listens yet).
Result<OwnedFd> ConnectToOwner(const SingletonState& state)
{
    auto made = Socket(AF_UNIX, SOCK_STREAM, 0);
    if (made.Failed())
        Sys::Error("Could not create socket: %s", made.Error().message());
    OwnedFd fd = std::move(made).Value();
    if (CheckSocketFolder(state.socketDirectory) == FolderCheck::Missing)
        return Result<OwnedFd>::Failure("connect", ENOENT);
    sockaddr_un address = SocketAddress(state.socketPath);
    Result<void> connected = Connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    if (connected.Failed())
        return Result<OwnedFd>::Failure("connect", connected.Error().value());
    return fd;
}

// A lock that another process holds while its socket is missing or refuses: that process
// is an owner that has taken the lock and not yet begun to listen (several instances
// started at once). Tries its socket, and the lock again, until it listens, the lock comes
// free, or the time is up; forwards and ends the process when the socket answers.
Result<void> WaitForStartingOwner(const SingletonState& state, int lockFd, std::string_view commands)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSingletonOwnerStartMs);
    Result<void> locked = Flock(lockFd, LOCK_EX | LOCK_NB);
    while (locked.Failed() && locked.Error() == std::errc::resource_unavailable_try_again && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (auto connected = ConnectToOwner(state))
            ForwardCommands(std::move(connected).Value(), commands);
        locked = Flock(lockFd, LOCK_EX | LOCK_NB);
    }
    return locked;
}

void BecomeOwner(SingletonState& state, std::string_view commands)
{
    mode_t previousMask = umask(077);
    auto opened = Open(state.lockPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    umask(previousMask);
    Result<void> locked = opened ? WaitForStartingOwner(state, opened.Value().Get(), commands) : Result<void>();
    if (opened.Failed() || locked.Failed()) {
        std::error_code error = opened.Failed() ? opened.Error() : locked.Error();
        Sys::Error("Could not acquire singleton lock: %s\nIf you are sure no other instance is running, delete %s",
            error.message(), state.lockPath);
    }
    state.lockFd = std::move(opened).Value();

    state.created = true;
    // Clear what a dead owner left behind.
    WarnUnlessRemoved(state.socketPath, Unlink(state.socketPath));
    WarnUnlessRemoved(state.socketDirectory, RmDir(state.socketDirectory));

    auto made = Socket(AF_UNIX, SOCK_STREAM, 0);
    if (made.Failed())
        Sys::Error("Could not create singleton socket: %s", made.Error().message());
    state.socketFd = std::move(made).Value();
    if (auto restricted = FChmod(state.socketFd.Get(), 0600); restricted.Failed())
        Log::DefaultLogger().Warn("Could not restrict the singleton socket to its owner: %s", restricted.Error().message());
    // A folder that is there already is checked just below like any other.
    if (auto created = MkDir(state.socketDirectory, 0700);
        created.Failed() && created.Error() != std::errc::file_exists)
        Log::DefaultLogger().Warn("Could not create singleton socket folder %s: %s", state.socketDirectory,
            created.Error().message());
    if (CheckSocketFolder(state.socketDirectory) == FolderCheck::Missing)
        Sys::Error("Unsafe singleton socket folder %s: %s", state.socketDirectory, ErrorText(ENOENT));

    sockaddr_un address = SocketAddress(state.socketPath);
    previousMask = umask(077);
    Result<void> bound = Bind(state.socketFd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    umask(previousMask);
    if (bound.Failed())
        Sys::Error("Could not bind singleton socket at file: \"%s\", error: \"%s\"", state.socketPath, bound.Error().message());
    if (auto listening = Listen(state.socketFd.Get(), 128); listening.Failed())
        Sys::Error("Could not listen on singleton socket file \"%s\", error: \"%s\"", state.socketPath,
            listening.Error().message());
}

// Whether the peer of an accepted connection runs as our user.
bool IsOwnUser(int fd, uid_t& peerUid)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (GetSocketOption(fd, SOL_SOCKET, SO_PEERCRED, &credentials, length).Failed())
        return false;
    peerUid = credentials.uid;
    return credentials.uid == geteuid();
}

// Reads one connection to its end within the time-out and the size cap. False (with a
// warning logged) when the text must be discarded.
bool ReadConnection(int fd, std::string& text)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kSingletonReadTimeoutMs);
    char chunk[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd waiting { fd, POLLIN, 0 };
        Result<int> ready = left > 0 ? Poll(&waiting, 1, static_cast<int>(left)) : Result<int>(0);
        if (ready.Failed() && ready.Error() == std::errc::interrupted)
            continue;
        if (ready.Failed() || ready.Value() == 0) {
            Log::DefaultLogger().Warn("Singleton socket read() failed: %s",
                ready.Failed() ? ready.Error().message() : ErrorText(ETIMEDOUT));
            return false;
        }
        auto got = Read(fd, chunk, sizeof(chunk));
        if (got.Failed()) {
            Log::DefaultLogger().Warn("Singleton socket read() failed: %s", got.Error().message());
            return false;
        }
        size_t count = got.Value();
        if (count == 0)
            return true;
        if (text.size() + count > kSingletonMaxCommandBytes) {
            Log::DefaultLogger().Warn("Singleton socket: more than %d bytes of commands, discarded", kSingletonMaxCommandBytes);
            return false;
        }
        text.append(chunk, count);
    }
}

void* SingletonListener(void*)
{
    UseAlternateSignalStack();
    SingletonState& state = State();
    for (;;) {
        auto accepted = Accept(state.socketFd.Get());
        if (accepted.Failed()) {
            Log::DefaultLogger().Warn("Singleton socket accept() failed: %s", accepted.Error().message());
            state.socketFd.Reset();
            return nullptr;
        }
        OwnedFd connection = std::move(accepted).Value();
        uid_t peerUid = 0;
        if (!IsOwnUser(connection.Get(), peerUid)) {
            Log::DefaultLogger().Warn("Singleton socket: refused a connection from user %d", static_cast<int>(peerUid));
            continue;
        }
        std::string text;
        if (ReadConnection(connection.Get(), text))
            Cmd::BufferCommandText(text);
    }
}

} // namespace

std::string SingletonSocketDirectory(std::string_view homePath)
{
    std::string name = Str::Format(".tallowmere%s-", kInstanceSuffix);
    char digest[33] = {};
    Com_MD5HexDigest(homePath.data(), static_cast<int>(homePath.size()), digest, sizeof(digest));
    name += digest;
    const char* tmp = std::getenv("TMPDIR");
    return FS::Path::Build(tmp && *tmp ? tmp : "/tmp", name);
}

void ConnectOrBecomeSingleInstance(std::string_view commands)
{
    SingletonState& state = State();
    state.socketDirectory = SingletonSocketDirectory(FS::homePath);
    state.socketPath = FS::Path::Build(state.socketDirectory, "socket");
    state.lockPath = FS::Path::Build(FS::homePath, Str::Format("lock%s", kInstanceSuffix));

    auto connected = ConnectToOwner(state);
    if (connected)
        ForwardCommands(std::move(connected).Value(), commands);
    if (connected.Error() != std::errc::no_such_file_or_directory)
        Log::DefaultLogger().Warn("Could not connect to existing instance: %s", connected.Error().message());
    BecomeOwner(state, commands);
}

void StartSingletonListener()
{
    pthread_t thread;
    int result = pthread_create(&thread, nullptr, &SingletonListener, nullptr);
    if (result != 0)
        Sys::Error("Could not create singleton listener thread: %s", std::strerror(result));
    pthread_detach(thread);
}

void RemoveSingletonFiles()
{
    SingletonState& state = State();
    if (!state.created)
        return;
    WarnUnlessRemoved(state.socketPath, Unlink(state.socketPath));
    WarnUnlessRemoved(state.socketDirectory, RmDir(state.socketDirectory));
    WarnUnlessRemoved(state.lockPath, Unlink(state.lockPath));
}

} // namespace Sys
