#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <utility>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/SyncCall.h"
#include "engine/vmhost/VMParams.h"

namespace VM {

// What the module's handshake must say, and how long a module process may stay silent.
inline constexpr uint32_t kModuleProtocol = 4;
inline constexpr const char* kModuleAbiVersion = "0.54.0";
inline constexpr long kModuleReceiveTimeoutSeconds = 2;

// How vm.<name>.type starts a module.
enum class ModuleType : int {
    NaclFromPaks = 0,   // <name>-amd64.nexe copied out of the packages, run by the NaCl loader
    NaclFromLibPath = 1, // <name>-amd64.nexe in the library path, run by the NaCl loader
    NativeExe = 2,      // <name>-native-exe in the library path, a process
    NativeDll = 3,      // <name>-native-dll.so in the library path, a thread of the engine
};

// The engine's host of one game-logic module: its channel, its process or thread, its
// per-module cvars and its system-call log. The concrete host serves the module's system
// calls in Syscall.
class VMBase {
public:
    // typeFlags are the flags vm.<name>.type is meant to carry (the cheat flag for cgame).
    explicit VMBase(std::string name, uint32_t typeFlags = 0);
    VMBase(const VMBase&) = delete;
    VMBase& operator=(const VMBase&) = delete;
    virtual ~VMBase();

    // Starts (or restarts) the module by vm.<name>.type and checks its handshake. Drops on
    // failure; a missing module or NaCl runtime file is fatal.
    void Create();
    // Stops the module, whichever way it runs; never fails.
    void Free();
    // Unloads the native library when one is loaded.
    void CloseNativeLibrary();

    [[nodiscard]] bool IsActive() const { return m_pid != -1 || m_inProcess.thread.joinable(); }
    [[nodiscard]] pid_t Pid() const { return m_pid; }
    [[nodiscard]] int Type() const { return m_type; }
    [[nodiscard]] void* NativeLibrary() const { return m_inProcess.sharedLibrary; }

    // Serves one module message; owns the reader (positioned after the id) and answers on
    // the channel when the message wants a reply.
    virtual void Syscall(uint32_t id, IPC::Reader reader, IPC::Channel& channel) = 0;

    // A call to the module (Msg with its arguments, then out values for its results).
    template <typename Msg, typename... Values>
    void SendMsg(Values&&... values)
    {
        IPC::SendMsg<Msg>(m_channel, *this, std::forward<Values>(values)...);
    }

    // Serves one module message that arrived while the engine waits for a reply; the
    // handles the service did not take are closed.
    void HandleSyscallMsg(uint32_t id, IPC::Reader reader);
    // One line of the system-call log when it is open:
    //   "E->V" or "V->E", "start" or "end", major, minor, steady clock in nanoseconds
    void LogSyscall(IPC::CallDirection direction, IPC::CallPhase phase, uint32_t id);

    // When vm.<name>.logSyscalls is on, opens <name>.syscallLog in `directory`
    // (truncating it) as the log, else goes without one; the previous log is closed.
    // A file that cannot be opened is a warning, not a failure.
    void OpenSyscallLog(std::string_view directory);
    void CloseSyscallLog() { m_syscallLog.reset(); }

    // Replaces the channel; the old one's socket is closed.
    void SetChannel(IPC::Channel channel) { m_channel = std::move(channel); }
    [[nodiscard]] IPC::Channel& GetChannel() { return m_channel; }
    [[nodiscard]] const std::string& Name() const { return m_name; }

private:
    // What the module thread and the host share. A detached module thread keeps its own
    // reference, so its end never touches the state of a later start or a destroyed host.
    struct ThreadState {
        std::mutex mutex;
        std::condition_variable stopped;
        bool running = false;
    };
    struct InProcessInfo {
        std::thread thread;
        std::shared_ptr<ThreadState> state;
        void* sharedLibrary = nullptr;
    };

    void StartNativeLibrary(IPC::Socket moduleEnd);
    void StartNativeExe(const IPC::Socket& engineEnd, IPC::Socket moduleEnd);
    void StartNacl(const IPC::Socket& engineEnd, IPC::Socket moduleEnd, ModuleType type);
    void StopThread();
    void StopProcess();
    void CheckHandshake();

    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    pid_t m_pid = -1;
    InProcessInfo m_inProcess;
    IPC::Channel m_channel;
    std::string m_name;
    int m_type = 0;
    VMParams m_params;
    std::unique_ptr<std::FILE, FileCloser> m_syscallLog;
};

} // namespace VM
