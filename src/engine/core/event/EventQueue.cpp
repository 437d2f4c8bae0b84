#include "engine/core/event/EventQueue.h"

#include <array>
#include <cstdint>

#include "engine/core/log/Log.h"

namespace {

// The counters only grow; the slot of a count is its low 10 bits. They are unsigned so
// that the difference stays right when they wrap after 2^32 events.
struct EventRing {
    std::array<std::unique_ptr<Sys::EventBase>, Sys::kEventRingSize> slots;
    uint32_t written = 0;
    uint32_t read = 0;
};

static_assert((Sys::kEventRingSize & (Sys::kEventRingSize - 1)) == 0, "the slot is taken by masking");

EventRing& Ring()
{
    static EventRing ring;
    return ring;
}

std::unique_ptr<Sys::EventBase>& SlotOf(EventRing& ring, uint32_t count)
{
    return ring.slots[count & (Sys::kEventRingSize - 1)];
}

} // namespace

void Com_QueueEvent(std::unique_ptr<Sys::EventBase> event)
{
    EventRing& ring = Ring();
    if (ring.written - ring.read >= static_cast<uint32_t>(Sys::kEventRingSize)) {
        Log::DefaultLogger().Notice("Com_QueueEvent: overflow");
        ++ring.read;
    }
    // Overwriting the slot deletes the oldest event when the ring was full.
    SlotOf(ring, ring.written) = std::move(event);
    ++ring.written;
}

namespace Sys {

std::unique_ptr<EventBase> TakeQueuedEvent()
{
    EventRing& ring = Ring();
    while (ring.read != ring.written) {
        std::unique_ptr<EventBase> event = std::move(SlotOf(ring, ring.read));
        ++ring.read;
        // Only a null event queued by mistake leaves a slot empty; it is skipped.
        if (event)
            return event;
    }
    return nullptr;
}

void ClearQueuedEvents()
{
    EventRing& ring = Ring();
    for (auto& slot : ring.slots)
        slot.reset();
    ring.read = ring.written;
}

} // namespace Sys
