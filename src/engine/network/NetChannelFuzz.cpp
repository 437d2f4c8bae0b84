// Feeds a stream of received packets to one end of a channel. The input's first byte picks
// the side and the traces; the rest is split into packets, each preceded by a length byte
// pair. Every other packet sits in a message exactly as large as the packet, so
// AddressSanitizer sees any access past the capacity; the others get the full receiving
// capacity, where a joined message may be rewritten.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/Loopback.h"
#include "engine/network/NetChannel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const bool quiet = (Cvar::SetValue("logs.suppression.enabled", "on"), true);
    (void)quiet;
    static auto channel = std::make_unique<netChannel_t>();
    const netSource_t side = (data[0] & 1) ? netSource_t::server : netSource_t::client;
    netAddress_t remote;
    remote.type = Net::AddressType::Loopback;
    Netchan_Setup(side, *channel, remote, 0x1234);
    Cvar::SetValue("showdrop", (data[0] & 2) ? "1" : "0");

    size_t at = 1;
    bool exact = true;
    while (at + 2 <= size) {
        size_t length = data[at] | static_cast<size_t>(data[at + 1] & 0x7F) << 8;
        at += 2;
        length = std::min(length, size - at);
        const auto capacity = static_cast<int32_t>(exact ? length : kNetchanMessageCapacity);
        std::vector<uint8_t> buffer(static_cast<size_t>(std::max(capacity, 1)));
        std::copy(data + at, data + at + length, buffer.begin());
        at += length;
        exact = !exact;

        msg_t msg;
        MSG_InitOOB(&msg, buffer.data(), capacity);
        msg.usedBytes = static_cast<int32_t>(length);
        const int32_t before = channel->incomingSequence;
        const bool accepted = Netchan_Process(*channel, msg);
        if (channel->fragmentLength < 0 || channel->fragmentLength > kMaxMsgLen)
            std::abort();
        if (accepted && (channel->incomingSequence <= before || msg.usedBytes > msg.maxsize || msg.readPos > msg.usedBytes + 8))
            std::abort();
        if (!accepted && channel->incomingSequence != before)
            std::abort();
    }
    Net::ClearLoopback();
    return 0;
}
