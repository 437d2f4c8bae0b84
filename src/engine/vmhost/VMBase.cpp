/*
 * Runs one game module over a socket pair, as a sandboxed process, a native process or a thread of
 * the engine. Create stops the previous module, starts the new one with one end of the pair, keeps
 * the other as the channel and checks the handshake, which must be the first message. After that,
 * messages from the module pass through HandleSyscallMsg to Syscall, between two log lines. Free
 * sends an exit request, then waits for the thread or ends the process. The process id and the
 * joinable thread tell whether a module is active, so stopping must clear them.
 */
#include "engine/vmhost/VMBase.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <sys/wait.h>
#include <system_error>

#include "engine/core/os/AlternateSignalStack.h"
#include "engine/core/os/Clock.h"
#include "engine/core/os/Syscalls.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"
#include "engine/vmhost/ModuleExtract.h"
#include "engine/vmhost/ModuleProcess.h"
#include "engine/vmhost/Writer.h"

namespace VM {

namespace {

using VmMainFunction = void (*)(int);

// How long Free waits for a module thread after the exit request.
constexpr std::chrono::milliseconds kThreadStopWait {500};

std::string LibPath(std::string_view fileName)
{
    return FS::Path::Build(FS::libPath, fileName);
}

void RequireFile(const std::string& path, const char* format)
{
    if (!FS::RawPath::FileExists(path))
        Sys::Error(format, path);
}

} // namespace

// m_params is built from the member because the parameter has been moved from by then; this relies
// on m_name being declared before m_params.
VMBase::VMBase(std::string name, uint32_t /*typeFlags*/)
    : m_name(std::move(name))
    , m_params(m_name)
{
}

VMBase::~VMBase()
{
    Free();
}

void VMBase::Create()
{
    // Checked before Free, so a bad setting leaves a running module alone.
    int type = m_params.Type();
    if (type < 0 || type > 3)
        Sys::Drop("VM: Invalid type %d", type);
    int startTime = Sys::Milliseconds();

    // Free chooses between thread and process by m_type, so the old value must stand until the old
    // module has stopped. Free also closes the log, so the new one is opened after it.
    Free();
    m_type = type;
    OpenSyscallLog(FS::homePath);

    auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
    ModuleType moduleType = static_cast<ModuleType>(type);
    switch (moduleType) {
    case ModuleType::NaclFromPaks:
    case ModuleType::NaclFromLibPath:
        StartNacl(engineEnd, std::move(moduleEnd), moduleType);
        break;
    case ModuleType::NativeExe:
        StartNativeExe(engineEnd, std::move(moduleEnd));
        break;
    case ModuleType::NativeDll:
        StartNativeLibrary(std::move(moduleEnd));
        break;
    }
    m_channel = IPC::Channel(std::move(engineEnd));

    if (moduleType != ModuleType::NativeDll) {
        // The limit is for processes, and not under a debugger, which may hold the module still
        // for longer than two seconds.
        long seconds = kModuleReceiveTimeoutSeconds;
        if (m_params.Debug()) {
            Log::DefaultLogger().Notice("Waiting for GDB connection on localhost:4014");
        } else if (auto result = Sys::SetReceiveTimeout(m_channel.GetSocket().Fd(), seconds, 0); result.Failed()) {
            // Without the time-out a silent module would hang the engine for good.
            Sys::Drop("VM: Failed to set the receive time-out: %s", result.Error().message());
        }
    }

    // A drop in here leaves the module started; the next Create, Free or the destructor stops it.
    CheckHandshake();
    Log::DefaultLogger().Notice("Loaded %s VM module in %d msec", m_name, Sys::Milliseconds() - startTime);
}

void VMBase::StartNativeLibrary(IPC::Socket moduleEnd)
{
    std::string path = LibPath(m_name + "-native-dll.so");
    Log::DefaultLogger().Notice("Loading VM module %s...", path);
    // A name without '/' would make the dynamic loader search its library directories.
    if (path.find('/') == std::string::npos)
        path = "./" + path;

    void* library = dlopen(path.c_str(), RTLD_NOW);
    CloseNativeLibrary();
    if (!library)
        Sys::Drop("VM: Failed to load shared library VM %s: %s", path, std::string(dlerror()));
    // Kept before the lookup below, so that after a drop for a missing vmMain, Free can still
    // unload the library.
    m_inProcess.sharedLibrary = library;

    // Clears any earlier error, since dlsym may return null without setting one; dlerror then
    // gives null and the message says "null symbol".
    dlerror();
    auto vmMain = reinterpret_cast<VmMainFunction>(dlsym(library, "vmMain"));
    if (!vmMain) {
        const char* error = dlerror();
        Sys::Drop("VM: Could not find vmMain function in %s: %s", path, std::string(error ? error : "null symbol"));
    }

    auto state = std::make_shared<ThreadState>();
    // Set before the thread exists; set later, it could overwrite the false of a module that ended
    // at once, and StopThread would wait in vain.
    state->running = true;
    Sys::OwnedFd moduleFd(moduleEnd.ReleaseFd());
    try {
        m_inProcess.thread = std::thread([state, vmMain, fd = moduleFd.Get()] {
            // An alternate signal stack belongs to one thread, so the new thread has to set up its
            // own.
            Sys::UseAlternateSignalStack();
            vmMain(fd);
            // The flag changes under the mutex, so the change cannot fall between StopThread's
            // test of it and its sleep, where the notification would be lost.
            std::lock_guard<std::mutex> lock(state->mutex);
            state->running = false;
            state->stopped.notify_one();
        });
    } catch (const std::system_error& error) {
        Sys::Drop("VM: Could not create thread for VM: %s", std::string(error.what()));
    }
    // The module's thread owns its end from here.
    (void)moduleFd.Release();
    m_inProcess.state = std::move(state);
}

void VMBase::StartNativeExe(const IPC::Socket& engineEnd, IPC::Socket moduleEnd)
{
    std::string path = LibPath(m_name + "-native-exe");
    // The module learns its descriptor number from the last argument. For sgame with descriptor 9,
    // the list is the path of sgame-native-exe and "9"; debugging puts gdbserver and its listening
    // address in front.
    std::vector<std::string> arguments = {path, std::to_string(moduleEnd.Fd())};
    if (m_params.Debug())
        arguments.insert(arguments.begin(), {"/usr/bin/gdbserver", "localhost:4014"});
    Log::DefaultLogger().Notice("Loading VM module %s...", path);
    m_pid = SpawnProcess(engineEnd, std::move(moduleEnd), arguments, -1);
}

void VMBase::StartNacl(const IPC::Socket& engineEnd, IPC::Socket moduleEnd, ModuleType type)
{
    CheckMmapMinAddr();
    std::string fileName = m_name + "-amd64.nexe";

    NaclLaunch launch;
    launch.modulePath
        = type == ModuleType::NaclFromPaks ? ExtractModuleFromPaks(fileName) : LibPath(fileName);
    launch.loaderPath = LibPath("nacl_loader");
    launch.runtimePath = LibPath("irt_core-amd64.nexe");
    RequireFile(launch.modulePath, "VM module file not found: %s");
    RequireFile(launch.loaderPath, "NaCl loader not found: %s");
    RequireFile(launch.runtimePath, "NaCl integrated runtime not found: %s");

    launch.bootstrap = NaclBootstrap();
    if (launch.bootstrap) {
        launch.helperPath = LibPath("nacl_helper_bootstrap");
        RequireFile(launch.helperPath, "NaCl bootstrap helper not found: %s");
    }
    launch.qualification = NaclQualification();
    launch.debug = m_params.Debug();
    launch.debugLoader = m_params.DebugLoader();
    launch.moduleFd = moduleEnd.Fd();

    // Declared outside the block so that the file is still open when SpawnProcess gets its
    // descriptor. If opening fails, the start goes on with -1.
    FS::File loaderLog;
    if (launch.debugLoader > 0) {
        std::string logName = m_name + ".nacl_loader.log";
        std::error_code error;
        loaderLog = FS::HomePath::OpenWrite(logName, error);
        if (error)
            Log::DefaultLogger().Warn("Couldn't open %s: %s", logName, error.message());
    }
    std::vector<std::string> arguments = NaclLoaderArguments(launch);

    Log::DefaultLogger().Notice("Loading VM module %s...", fileName);
    if (launch.debugLoader > 0)
        Log::DefaultLogger().Notice("Using loader args: %s", JoinLoaderArguments(arguments));

    int stderrFd = loaderLog ? fileno(loaderLog.GetHandle()) : -1;
    m_pid = SpawnProcess(engineEnd, std::move(moduleEnd), arguments, stderrFd);
    // The child has its own copy; the engine's closes with loaderLog.
}

// The first message carries the protocol where others have their id, then the ABI version string
// and a flag that must be true. Protocol 3 is reported as "an older" version, 5 as "a newer" one.
void VMBase::CheckHandshake()
{
    auto [protocol, reader] = m_channel.RecvMsg();
    if (protocol != kModuleProtocol)
        Sys::Drop("Couldn't load the %s gamelogic module: it is built for %s version of Vexmor engine", m_name,
            protocol < kModuleProtocol ? "an older" : "a newer");
    std::string abiVersion = reader.Read<std::string>();
    if (abiVersion != kModuleAbiVersion)
        Sys::Drop("Couldn't load the %s gamelogic module: it uses ABI version %s but this Vexmor engine uses %s", m_name,
            abiVersion, kModuleAbiVersion);
    if (!reader.Read<bool>())
        Sys::Drop("Couldn't load the %s gamelogic module: Vexmor has compatibility-breaking ABI changes but the VM "
                  "uses the vanilla %s ABI",
            m_name, kModuleAbiVersion);
    Log::DefaultLogger().Notice("^6Using %s VM with unreleased ABI changes", m_name);
    // Further bytes are not looked at; handles close with the reader.
}

void VMBase::Free()
{
    CloseSyscallLog();
    if (!IsActive()) {
        // A library whose vmMain was missing stays loaded until the module is stopped.
        CloseNativeLibrary();
        return;
    }

    // The module may be gone already; a failed send must not keep the steps below from stopping
    // it.
    try {
        IPC::Writer exitRequest;
        exitRequest.Write(IPC::kExitId);
        m_channel.SendMsg(exitRequest);
    } catch (const Sys::DropErr& drop) {
        Log::DefaultLogger().Verbose("Error sending exit message to %s: %s", m_name, drop.message());
    }
    // A module thread reads its exit request before the socket closes: closing it over
    // messages the engine left unread would reset the connection under the module's feet.
    if (m_type == static_cast<int>(ModuleType::NativeDll)) {
        StopThread();
        m_channel = IPC::Channel();
        return;
    }
    m_channel = IPC::Channel();
    StopProcess();
}

void VMBase::StopThread()
{
    if (m_inProcess.thread.joinable()) {
        std::shared_ptr<ThreadState> state = std::move(m_inProcess.state);
        // The steady clock, and a predicate: a wake-up that is not the module's end, or a
        // change of the wall clock, must not cut the wait short or stretch it.
        std::unique_lock<std::mutex> lock(state->mutex);
        bool finished = state->stopped.wait_for(lock, kThreadStopWait, [&] { return !state->running; });
        lock.unlock();
        if (!finished) {
            Log::DefaultLogger().Notice("The VM thread doesn't seem to stop, detaching it (bad things WILL ensue)");
            m_inProcess.thread.detach();
            // The detached thread still runs the library's code: unloading it would crash
            // the engine later, so the library stays loaded for the rest of the process.
            m_inProcess.sharedLibrary = nullptr;
            return;
        }
        Log::DefaultLogger().Notice("Waiting for the VM thread...");
        // The running flag is already down, so the thread is about to end. The join must still
        // come before its library's code is unloaded.
        m_inProcess.thread.join();
    }
    CloseNativeLibrary();
}

// Needs a started process: to the system's kill, pid -1 means every process the caller may signal.
void VMBase::StopProcess()
{
    int status = 0;
    // WNOHANG does not wait: 0 means the module is still running, and it is killed at once and
    // then reaped, without a warning. The warnings are for a module that had already ended, for
    // example with exit code 1.
    auto result = Sys::WaitPid(m_pid, &status, WNOHANG);
    if (!result.Failed() && result.Value() == 0) {
        // A module that cannot be killed or waited for is gone already.
        (void)Sys::Kill(m_pid, SIGKILL);
        (void)Sys::WaitPid(m_pid, &status, 0);
    } else if (!result.Failed()) {
        if (WIFSIGNALED(status))
            Log::DefaultLogger().Warn("VM exited with signal %d: %s", WTERMSIG(status), std::string(strsignal(WTERMSIG(status))));
        else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            Log::DefaultLogger().Warn("VM exited with non-zero exit code %d", WEXITSTATUS(status));
    }
    m_pid = -1;
}

// The caller must make sure that no thread still runs the library's code. Clearing the pointer
// makes a second call do nothing.
void VMBase::CloseNativeLibrary()
{
    if (!m_inProcess.sharedLibrary)
        return;
    dlclose(m_inProcess.sharedLibrary);
    m_inProcess.sharedLibrary = nullptr;
}

// The service may call the module and receive further messages, so the log pairs nest. When
// Syscall drops, the end line is missing.
void VMBase::HandleSyscallMsg(uint32_t id, IPC::Reader reader)
{
    LogSyscall(IPC::CallDirection::Incoming, IPC::CallPhase::Start, id);
    Syscall(id, std::move(reader), m_channel);
    LogSyscall(IPC::CallDirection::Incoming, IPC::CallPhase::End, id);
}

void VMBase::LogSyscall(IPC::CallDirection direction, IPC::CallPhase phase, uint32_t id)
{
    if (!m_syscallLog)
        return;
    const char* directionText = direction == IPC::CallDirection::Outgoing ? "E->V" : "V->E";
    const char* phaseText = phase == IPC::CallPhase::Start ? "start" : "end";
    // The cast comes before the shift so that the sign is kept: 0x00040002 gives major 4, and
    // 0xFFFF0001 gives -1 with minor 1.
    int32_t major = static_cast<int32_t>(id) >> 16;
    uint32_t minor = id & 0xFFFF;
    long long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    std::string line = Str::Format("%s %s %s %s %s\n", directionText, phaseText, std::to_string(major),
        std::to_string(minor), std::to_string(nanoseconds));
    if (std::fputs(line.c_str(), m_syscallLog.get()) == EOF) {
        int error = errno;
        Log::DefaultLogger().Warn("Error while writing the VM syscall log: %s", std::system_category().message(error));
    }
}

void VMBase::OpenSyscallLog(std::string_view directory)
{
    // Closed before fopen, because the old stream may be on the same path and its buffered lines
    // would otherwise land in the truncated file.
    m_syscallLog.reset();
    if (!m_params.LogSyscalls())
        return;
    std::string fileName = m_name + ".syscallLog";
    std::string path(directory);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += fileName;
    // "e": close-on-exec, like every descriptor of the engine.
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (!file) {
        int error = errno;
        Log::DefaultLogger().Warn("Couldn't open %s: %s", fileName, std::system_category().message(error));
        return;
    }
    m_syscallLog.reset(file);
}

} // namespace VM
