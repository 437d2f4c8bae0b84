#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/SyncCall.h"

namespace VM {

// The engine's host of one game-logic module: its channel and its system-call log. The
// concrete host serves the module's system calls in Syscall.
class VMBase {
public:
    explicit VMBase(std::string name);
    VMBase(const VMBase&) = delete;
    VMBase& operator=(const VMBase&) = delete;
    virtual ~VMBase();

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
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    IPC::Channel m_channel;
    std::string m_name;
    std::unique_ptr<std::FILE, FileCloser> m_syscallLog;
};

} // namespace VM
