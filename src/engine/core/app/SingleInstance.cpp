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

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/MD5.h"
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
    int socketFd = -1;
    int lockFd = -1;
};

SingletonState& State()
{
    static SingletonState state;
    return state;
}

std::string ErrorText(int error)
{
    return std::strerror(error);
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
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return FolderCheck::Missing;
        Sys::Error("Unsafe singleton socket folder %s: %s", path, ErrorText(errno));
    }
    if (!S_ISDIR(info.st_mode))
        Sys::Error("Unsafe singleton socket folder %s: not a folder", path);
    if (info.st_uid != geteuid())
        Sys::Error("Unsafe singleton socket folder %s: owned by another user", path);
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        Sys::Error("Unsafe singleton socket folder %s: open to group or others", path);
    return FolderCheck::Safe;
}

[[noreturn]] void ForwardCommands(int fd, std::string_view commands)
{
    Log::Logger& logger = Log::DefaultLogger();
    logger.Notice("Existing instance found");
    if (commands.empty()) {
        logger.Notice("No commands given, exiting...");
    } else {
        logger.Notice("Forwarding commands to existing instance");
        ssize_t written = send(fd, commands.data(), commands.size(), MSG_NOSIGNAL);
        if (written < 0)
            logger.Warn("Could not send commands through socket: %s", ErrorText(errno));
        else if (static_cast<size_t>(written) < commands.size())
            logger.Warn("Could not send commands through socket: %s", "Short write");
    }
    close(fd);
    RestoreConsole();
    Sys::ExitProcess(0);
}

void BecomeOwner(SingletonState& state)
{
    mode_t previousMask = umask(077);
    state.lockFd = open(state.lockPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int openError = errno;
    umask(previousMask);
    if (state.lockFd < 0 || flock(state.lockFd, LOCK_EX | LOCK_NB) != 0) {
        int error = state.lockFd < 0 ? openError : errno;
        Sys::Error("Could not acquire singleton lock: %s\nIf you are sure no other instance is running, delete %s",
            ErrorText(error), state.lockPath);
    }

    state.created = true;
    // Clear what a dead owner left behind.
    unlink(state.socketPath.c_str());
    rmdir(state.socketDirectory.c_str());

    state.socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state.socketFd < 0)
        Sys::Error("Could not create singleton socket: %s", ErrorText(errno));
    fchmod(state.socketFd, 0600);
    mkdir(state.socketDirectory.c_str(), 0700);
    if (CheckSocketFolder(state.socketDirectory) == FolderCheck::Missing)
        Sys::Error("Unsafe singleton socket folder %s: %s", state.socketDirectory, ErrorText(ENOENT));

    sockaddr_un address = SocketAddress(state.socketPath);
    previousMask = umask(077);
    int bound = bind(state.socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    int bindError = errno;
    umask(previousMask);
    if (bound != 0)
        Sys::Error("Could not bind singleton socket at file: \"%s\", error: \"%s\"", state.socketPath, ErrorText(bindError));
    if (listen(state.socketFd, 128) != 0)
        Sys::Error("Could not listen on singleton socket file \"%s\", error: \"%s\"", state.socketPath, ErrorText(errno));
}

// Whether the peer of an accepted connection runs as our user.
bool IsOwnUser(int fd, uid_t& peerUid)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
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
        int ready = left > 0 ? poll(&waiting, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            Log::DefaultLogger().Warn("Singleton socket read() failed: %s", ErrorText(ready == 0 ? ETIMEDOUT : errno));
            return false;
        }
        ssize_t count = read(fd, chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            Log::DefaultLogger().Warn("Singleton socket read() failed: %s", ErrorText(errno));
            return false;
        }
        if (count == 0)
            return true;
        if (text.size() + static_cast<size_t>(count) > kSingletonMaxCommandBytes) {
            Log::DefaultLogger().Warn("Singleton socket: more than %d bytes of commands, discarded", kSingletonMaxCommandBytes);
            return false;
        }
        text.append(chunk, static_cast<size_t>(count));
    }
}

void* SingletonListener(void*)
{
    SingletonState& state = State();
    for (;;) {
        int connection = accept4(state.socketFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            Log::DefaultLogger().Warn("Singleton socket accept() failed: %s", ErrorText(errno));
            close(state.socketFd);
            return nullptr;
        }
        uid_t peerUid = 0;
        if (!IsOwnUser(connection, peerUid)) {
            Log::DefaultLogger().Warn("Singleton socket: refused a connection from user %d", static_cast<int>(peerUid));
            close(connection);
            continue;
        }
        std::string text;
        if (ReadConnection(connection, text))
            Cmd::BufferCommandText(text);
        close(connection);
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

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Sys::Error("Could not create socket: %s", ErrorText(errno));

    int connectError = ENOENT;
    if (CheckSocketFolder(state.socketDirectory) == FolderCheck::Safe) {
        sockaddr_un address = SocketAddress(state.socketPath);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
            ForwardCommands(fd, commands);
        connectError = errno;
    }
    if (connectError != ENOENT)
        Log::DefaultLogger().Warn("Could not connect to existing instance: %s", ErrorText(connectError));
    close(fd);
    BecomeOwner(state);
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
    unlink(state.socketPath.c_str());
    rmdir(state.socketDirectory.c_str());
    unlink(state.lockPath.c_str());
}

} // namespace Sys
