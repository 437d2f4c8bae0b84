/*
 * Starts a module as a child process and prepares what the NaCl loader needs for that.
 * NaclLoaderArguments builds a command line of the form SpawnProcess takes, whose first entry is
 * the program to run. SpawnProcess then arranges which descriptors the child keeps, lifts
 * close-on-exec from the module's socket end and spawns. Apart from this, a system setting is read
 * from a file once and its verdict cached behind a mutex, so that an unsuitable system can be
 * reported with instructions.
 */
#include "engine/vmhost/ModuleProcess.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <spawn.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Syscalls.h"
#include "engine/core/string/String.h"

namespace VM {

namespace {

// Frees the file actions on every way out.
class FileActions {
public:
    // The outcome is kept because actions that failed to initialise must not be destroyed.
    FileActions() { m_valid = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~FileActions()
    {
        if (m_valid)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    // A copy would destroy the same actions a second time.
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    [[nodiscard]] bool IsValid() const { return m_valid; }
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_valid;
};

// The mutex guards both other members. An empty tooHigh means the file has not been read for the
// current path.
struct MmapMinAddrState {
    std::mutex mutex;
    std::string path = "/proc/sys/vm/mmap_min_addr";
    std::optional<bool> tooHigh;
};

MmapMinAddrState& MmapState()
{
    static MmapMinAddrState state;
    return state;
}

// A file that can't be opened or parsed counts as not too high, so the start goes on. The limit
// itself is allowed: "65536" gives false, "65537" true.
bool ReadMmapMinAddrTooHigh(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return false;
    char buffer[20] = {};
    size_t length = std::fread(buffer, 1, 19, file);
    std::fclose(file);
    std::string text(buffer, length);
    // Kernel files end in a newline, which is removed before the parse.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    int value;
    if (!Str::ParseInt(value, text))
        return false;
    return value > 65536;
}

// Our own descriptors are close-on-exec, but the engine may have been started with open
// descriptors of its parent: the child keeps none of them, only 2 and the module's end.
// A close of a descriptor that is not open is no failure of the spawn.
bool AddCloseInherited(posix_spawn_file_actions_t* actions, int moduleFd)
{
    // With moduleFd 7 this closes 3 to 6, and the call below closes everything from 8 up. The max
    // there keeps descriptor 2 open should moduleFd be below 2.
    for (int fd = 3; fd < moduleFd; ++fd) {
        if (posix_spawn_file_actions_addclose(actions, fd) != 0)
            return false;
    }
    return posix_spawn_file_actions_addclosefrom_np(actions, std::max(moduleFd + 1, 3)) == 0;
}

} // namespace

// The module's end is taken by value, so the caller gives it up; it stays alive until posix_spawn
// has returned.
pid_t SpawnProcess(const IPC::Socket& engineEnd, IPC::Socket moduleEnd, const std::vector<std::string>& arguments,
    int stderrFd)
{
    // The child carries out the actions in the order they are added. The copy of stderrFd onto 2
    // must therefore come before AddCloseInherited, which closes stderrFd itself along with the
    // rest. A stderrFd of -1 leaves the engine's own stderr in place.
    FileActions actions;
    if (!actions.IsValid() || posix_spawn_file_actions_addclose(actions.Get(), engineEnd.Fd()) != 0
        || posix_spawn_file_actions_addclose(actions.Get(), 0) != 0
        || posix_spawn_file_actions_addclose(actions.Get(), 1) != 0
        || (stderrFd != -1 && posix_spawn_file_actions_adddup2(actions.Get(), stderrFd, 2) != 0)
        || !AddCloseInherited(actions.Get(), moduleEnd.Fd()))
        Sys::Error("VM: failed to construct posix_spawn_file_actions_t");

    // Every descriptor of the engine is close-on-exec; the module's end is the one the
    // child must keep.
    if (auto result = Sys::SetCloseOnExec(moduleEnd.Fd(), false); result.Failed())
        Sys::Drop("VM: Failed to spawn process: %s", result.Error().message());

    // The pointers borrow from arguments, which outlives the spawn. The list must not be empty:
    // its first entry is also the program's path, and posix_spawn does not search PATH for it.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The child starts with an empty environment and inherits no variable of the engine.
    char* environment[] = {nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno.
    int error = posix_spawn(&pid, argv[0], actions.Get(), nullptr, argv.data(), environment);
    if (error != 0)
        Sys::Drop("VM: Failed to spawn process: %s", std::system_category().message(error));
    return pid;
}

std::vector<std::string> NaclLoaderArguments(const NaclLaunch& launch)
{
    std::vector<std::string> arguments;
    // With the helper in front, the helper is the program that gets spawned and the loader is its
    // first argument. Otherwise the loader is spawned directly.
    if (launch.bootstrap) {
        arguments = {launch.helperPath, launch.loaderPath, "--r_debug=0xXXXXXXXXXXXXXXXX",
            "--reserved_at_zero=0xXXXXXXXXXXXXXXXX"};
    } else {
        Log::DefaultLogger().Warn("Not using NaCl bootstrap helper.");
        arguments = {launch.loaderPath};
    }
    if (!launch.qualification) {
        Log::DefaultLogger().Warn("Not using NaCl platform qualification.");
        arguments.push_back("-Q");
    }
    if (launch.debug)
        arguments.push_back("-g");
    // The number becomes repeated letters: 3 gives "-vvv", and 0 or less adds nothing.
    if (launch.debugLoader > 0)
        arguments.push_back("-" + std::string(launch.debugLoader, 'v'));
    // With moduleFd 7 the pair reads "100:7", and the same 100 is passed to the module after its
    // path. moduleFd must be the descriptor that SpawnProcess keeps open.
    arguments.insert(arguments.end(), {"-B", launch.runtimePath, "-e", "-i", Str::Format("%d:%d", 100, launch.moduleFd),
        "--", launch.modulePath, "100"});
    return arguments;
}

// Every argument gets a space in front, the first one too: "a" and "-g" give " a -g". Nothing is
// quoted, so the result can't be split back reliably.
std::string JoinLoaderArguments(const std::vector<std::string>& arguments)
{
    std::string joined;
    for (const std::string& argument : arguments)
        joined += " " + argument;
    return joined;
}

bool MmapMinAddrTooHigh()
{
    MmapMinAddrState& state = MmapState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Read while the lock is held, so callers arriving together cause a single read.
    if (!state.tooHigh)
        state.tooHigh = ReadMmapMinAddrTooHigh(state.path);
    return *state.tooHigh;
}

void SetMmapMinAddrPath(std::string path)
{
    MmapMinAddrState& state = MmapState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.path = std::move(path);
    // Forgets the cached verdict, so the next question reads the new path.
    state.tooHigh.reset();
}

void CheckMmapMinAddr()
{
    if (!MmapMinAddrTooHigh())
        return;
    Sys::Error("Your system is configured with a sysctl option which makes the game unable to run.\n"
               "To permanently fix the configuration, run the following commands:\n\n"
               "    echo vm.mmap_min_addr=65536 | sudo dd of=/etc/sysctl.d/vexmorengine-nacl-mmap.conf\n"
               "    sudo /sbin/sysctl --system");
}

} // namespace VM
