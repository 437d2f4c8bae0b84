#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/event/Event.h"
#include "engine/network/NetAddress.h"

namespace Sys {

// One datagram read from a network socket, with a copy of its bytes.
class PacketEvent : public EventBase {
public:
    PacketEvent(const netAddress_t& sender, std::vector<uint8_t> data)
        : EventBase(kPacketEvent)
        , sender(sender)
        , data(std::move(data))
    {
    }
    netAddress_t sender;
    std::vector<uint8_t> data;
};

} // namespace Sys
