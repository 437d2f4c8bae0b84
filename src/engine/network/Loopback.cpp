#include "engine/network/Loopback.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/network/Message.h"
#include "engine/network/NetChannel.h"

namespace {

struct LoopbackSlot {
    // Mutable for the reader too: it may decompress a packet where it lies.
    // Room for the sequence number a network channel may put before a joined message, so
    // that a reader pointed at the slot has the capacity of a channel's receive buffer.
    std::array<uint8_t, kNetchanMessageCapacity> data;
    int32_t length;
};

struct LoopbackQueue {
    std::array<LoopbackSlot, kLoopbackSlots> slots;
    // Only ever grow; the slot is the counter mod 16.
    int32_t readCount;
    int32_t writeCount;
};

// 1 MiB in all: zero-initialised storage, never on the heap.
std::array<LoopbackQueue, 2>& Queues()
{
    static std::array<LoopbackQueue, 2> queues;
    return queues;
}

LoopbackQueue& QueueOf(netSource_t side)
{
    return Queues()[static_cast<size_t>(side)];
}

netSource_t OtherSide(netSource_t side)
{
    return side == netSource_t::client ? netSource_t::server : netSource_t::client;
}

} // namespace

void NET_SendLoopPacket(netSource_t from, int32_t length, const void* data)
{
    NET_SendLoopPacketParts(from, length, data, 0, nullptr);
}

void NET_SendLoopPacketParts(netSource_t from, int32_t headerLength, const void* header, int32_t bodyLength, const void* body)
{
    const int64_t length = int64_t{headerLength} + std::max(bodyLength, 0);
    if (headerLength < 0 || length > kLoopbackSlotBytes) {
        Log::DefaultLogger().Notice("NET_SendLoopPacket: dropped a packet of %lld bytes, larger than a loopback slot", static_cast<long long>(length));
        return;
    }
    LoopbackQueue& queue = QueueOf(OtherSide(from));
    LoopbackSlot& slot = queue.slots[static_cast<uint32_t>(queue.writeCount) % kLoopbackSlots];
    std::memcpy(slot.data.data(), header, static_cast<size_t>(headerLength));
    if (bodyLength > 0)
        std::memcpy(slot.data.data() + headerLength, body, static_cast<size_t>(bodyLength));
    slot.length = static_cast<int32_t>(length);
    queue.writeCount++;
}

bool NET_GetLoopPacket(netSource_t side, netAddress_t& from, msg_t& msg)
{
    LoopbackQueue& queue = QueueOf(side);
    for (;;) {
        if (queue.writeCount - queue.readCount > kLoopbackSlots)
            queue.readCount = queue.writeCount - kLoopbackSlots;
        if (queue.readCount == queue.writeCount)
            return false;

        LoopbackSlot& slot = queue.slots[static_cast<uint32_t>(queue.readCount) % kLoopbackSlots];
        queue.readCount++;
        if (slot.length > msg.maxsize) {
            // The reader's buffer is its own choice; the packet is lost rather than cut.
            Log::DefaultLogger().Notice("NET_GetLoopPacket: dropped a packet of %i bytes, larger than the %i-byte buffer",
                slot.length, msg.maxsize);
            continue;
        }
        // Read in place: the slot stays untouched until 16 more packets come for this
        // side, long after the reader is done with it, and a copy here was a fifth of what
        // a large message costs on its way through the loopback.
        msg.data = slot.data.data();
        msg.maxsize = kNetchanMessageCapacity;
        msg.usedBytes = slot.length;
        from = {};
        from.type = Net::AddressType::Loopback;
        return true;
    }
}

namespace Net {

void ClearLoopback()
{
    for (LoopbackQueue& queue : Queues()) {
        queue.readCount = 0;
        queue.writeCount = 0;
    }
}

} // namespace Net
