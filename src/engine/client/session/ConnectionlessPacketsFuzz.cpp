// Feeds one datagram from a fixed sender to the client. The input's first byte picks the
// connection state (and whether the sender is the server being joined); the rest is the
// datagram, in a message exactly as large as it so that AddressSanitizer sees any read past
// its end. The drops the packets may raise are the client's ordinary way out.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/ConnectionlessPackets.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/network/Message.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/NetChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const bool ready = [] {
        Cvar::SetValue("logs.suppression.enabled", "on");
        Cvar_Get("net_qport", "1234", 0);
        return true;
    }();
    (void)ready;

    netAddress_t sender;
    sender.type = Net::AddressType::Ip;
    sender.ip = {127, 0, 0, 1};
    sender.port = Net::HostToNetwork16(27961);
    netAddress_t other = sender;
    other.ip[3] = 2;

    Client::Static().state = static_cast<Client::ConnState>(1 + (data[0] & 7));
    Client::Static().clientTime = 100000;
    Client::ClientConnectionState& clc = Client::Connection();
    clc = {};
    clc.handshakeAddress = (data[0] & 8) ? sender : other;
    Netchan_Setup(netSource_t::client, clc.channel, sender, 1234);

    std::vector<uint8_t> buffer(data + 1, data + size);
    buffer.resize(std::max<size_t>(buffer.size(), 1));
    msg_t msg;
    MSG_Init(&msg, buffer.data(), static_cast<int32_t>(buffer.size()));
    msg.usedBytes = static_cast<int32_t>(size - 1);
    try {
        CL_ProcessPacket(sender, msg);
    } catch (const Sys::DropErr&) {
    }
    if (Client::Connection().lastServerText.size() > 255)
        std::abort();
    return 0;
}
