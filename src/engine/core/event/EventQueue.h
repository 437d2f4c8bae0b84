#pragma once

#include <memory>

#include "engine/core/event/Event.h"

// The event ring: 1024 owning slots between the producers (input pumping, terminal and
// network polling) and the event loop. Main thread only; no lock. A thread that produces
// command text uses the command buffer instead.

namespace Sys {

inline constexpr int kEventRingSize = 1024;

// The oldest queued event, taken out of the ring; null when the ring is empty.
[[nodiscard]] std::unique_ptr<EventBase> TakeQueuedEvent();

// Deletes every queued event (tests, and a fresh start of the loop's consumers).
void ClearQueuedEvents();

} // namespace Sys

// Takes the event over. With 1024 events already queued the oldest is deleted unseen, after
// the Notice "Com_QueueEvent: overflow" on the default logger.
void Com_QueueEvent(std::unique_ptr<Sys::EventBase> event);
