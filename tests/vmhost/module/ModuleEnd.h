#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/SyncCall.h"

namespace TestModule {

// The module's end of a connection: the toplevel loop that serves the engine's messages
// and the module's own calls to the engine. It uses the same framing and serialisation
// as the engine; the Python peer checks both against the bytes on the wire.
class ModuleEnd {
public:
    // Serves one engine message (not the exit request); answers through IPC::HandleMsg.
    using Handler = std::function<void(uint32_t id, IPC::Reader reader, IPC::Channel& channel)>;

    ModuleEnd(IPC::Socket socket, Handler handler);

    // Serves the engine until it asks the module to exit, also while the module waits
    // for the reply to a call of its own. Drops propagate (a closed engine end, say).
    void Run();

    // A message to the engine; a synchronous one returns with its results.
    template <typename Msg, typename... Values>
    void SendMsg(Values&&... values)
    {
        IPC::SendMsg<Msg>(m_channel, *this, std::forward<Values>(values)...);
    }

    // The host interface of IPC::SendMsg.
    void HandleSyscallMsg(uint32_t id, IPC::Reader reader);
    void LogSyscall(IPC::CallDirection, IPC::CallPhase, uint32_t) {}

    [[nodiscard]] IPC::Channel& GetChannel() { return m_channel; }

private:
    IPC::Channel m_channel;
    Handler m_handler;
};

} // namespace TestModule
