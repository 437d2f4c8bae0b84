/*
 * Receives one message by calling the socket on the same reader until it returns false, then reads
 * the leading id, leaving the arguments.
 */
#include "engine/vmhost/Channel.h"

#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Serialize.h"

namespace IPC {

std::pair<uint32_t, Reader> Channel::RecvMsg()
{
    Reader reader;
    while (m_socket.RecvMsg(reader)) {
    }
    if (reader.BytesLeft() < sizeof(uint32_t))
        Sys::Drop("IPC: Unexpected end of message");
    uint32_t id = reader.Read<uint32_t>();
    return {id, std::move(reader)};
}

} // namespace IPC
