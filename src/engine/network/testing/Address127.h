#pragma once

#include <cstdint>

#include "engine/network/NetAddress.h"
#include "engine/network/NetByteOrder.h"

namespace NetworkTest {

// 127.0.0.last on a port (host order).
inline netAddress_t Address127(uint8_t last, uint16_t port)
{
    netAddress_t address;
    address.type = Net::AddressType::Ip;
    address.ip = {127, 0, 0, last};
    address.port = Net::HostToNetwork16(port);
    return address;
}

} // namespace NetworkTest
