#include "engine/core/detail/LogSuppression.h"

#include <atomic>
#include <limits>

#include "engine/core/os/Clock.h"

namespace Log::detail {

SuppressionDecision SuppressionTable::Step(std::string_view format, int now, int interval, int count, int size)
{
    // The size cvar is range-checked to at least 1; the scan below needs one slot.
    m_slots.resize(static_cast<size_t>(size < 1 ? 1 : size));
    int cutoff = now - interval;

    // A slot already suppressing matches however old it is; any other slot only while its
    // first occurrence is less than interval old. Every non-matching slot may be reused:
    // the oldest wins, the first on a tie.
    size_t candidate = std::numeric_limits<size_t>::max();
    for (size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        bool compared = slot.count >= count || slot.time > cutoff;
        if (compared && slot.format == format) {
            int n = ++slot.count;
            if (n < count)
                return SuppressionDecision::Deliver;
            slot.time = now;
            return n == count ? SuppressionDecision::DeliverWithNote : SuppressionDecision::HoldBack;
        }
        if (candidate == std::numeric_limits<size_t>::max() || slot.time < m_slots[candidate].time)
            candidate = i;
    }
    Slot& slot = m_slots[candidate];
    slot.format.assign(format);
    slot.count = 1;
    slot.time = now;
    // A claimed slot starts at 1 and is delivered plain, even with a threshold of 1: only
    // a repeat is ever noted or held back.
    return SuppressionDecision::Deliver;
}

namespace {

std::atomic<Clock> currentClock { &Sys::Milliseconds };

} // namespace

void SetClock(Clock clock)
{
    currentClock.store(clock ? clock : &Sys::Milliseconds);
}

int Milliseconds()
{
    return currentClock.load(std::memory_order_relaxed)();
}

} // namespace Log::detail
