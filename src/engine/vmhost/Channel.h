#pragma once

#include <cstdint>
#include <utility>

#include "engine/vmhost/Reader.h"
#include "engine/vmhost/Socket.h"

namespace IPC {

// The engine's connection to one module: its socket and whether a synchronous message
// may be started on it now (false while a plain module message is being served).
class Channel {
public:
    Channel() = default;
    explicit Channel(Socket socket)
        : m_socket(std::move(socket))
    {
    }

    // The next whole message as (id, reader positioned after the id). Drops "IPC:
    // Unexpected end of message" when the message is shorter than its id.
    [[nodiscard]] std::pair<uint32_t, Reader> RecvMsg();
    void SendMsg(const class Writer& writer) const { m_socket.SendMsg(writer); }

    [[nodiscard]] const Socket& GetSocket() const { return m_socket; }
    [[nodiscard]] Socket& GetSocket() { return m_socket; }
    [[nodiscard]] bool CanSendSync() const { return m_canSendSync; }
    void SetCanSendSync(bool value) { m_canSendSync = value; }

private:
    Socket m_socket;
    bool m_canSendSync = true;
};

// Sets the can-send-sync flag for the life of a message handler and puts the old value
// back on every way out, a drop included, so the channel stays usable afterwards.
class CanSendSyncScope {
public:
    CanSendSyncScope(Channel& channel, bool value)
        : m_channel(channel)
        , m_saved(channel.CanSendSync())
    {
        channel.SetCanSendSync(value);
    }
    CanSendSyncScope(const CanSendSyncScope&) = delete;
    CanSendSyncScope& operator=(const CanSendSyncScope&) = delete;
    ~CanSendSyncScope() { m_channel.SetCanSendSync(m_saved); }

private:
    Channel& m_channel;
    bool m_saved;
};

} // namespace IPC
