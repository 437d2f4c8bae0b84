#include "engine/core/log/LogTarget.h"

#include "engine/core/errors/Errors.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/detail/LogSlots.h"

namespace Log {

namespace {

struct Slot {
    std::mutex mutex;
    std::atomic<Target*> target { nullptr };
    std::deque<std::string> pending;
};

// Function-local: loggers may dispatch during static initialisation, before the targets'
// own translation units have registered them; their messages wait in the pending lists.
std::array<Slot, 3>& Slots()
{
    static std::array<Slot, 3> slots;
    return slots;
}


// Reports that targets asked for while a dispatch on this thread held a slot.
thread_local int dispatchDepth = 0;
thread_local std::vector<std::pair<std::string, int>> deferred;

void DeliverToSlot(Slot& slot, const std::string& text)
{
    std::lock_guard lock(slot.mutex);
    slot.pending.push_back(text);
    Target* target = slot.target.load(std::memory_order_acquire);
    if (target && target->Process(slot.pending)) {
        slot.pending.clear();
        return;
    }
    // A target that cannot take messages keeps the newest ones, not an unbounded list.
    while (slot.pending.size() > kMaxPendingMessages)
        slot.pending.pop_front();
}

} // namespace

void RegisterTarget(TargetSlot slot, Target* target)
{
    Slots()[slot].target.store(target, std::memory_order_release);
}

void Dispatch(const Event& event, int mask)
{
    if (Sys::IsProcessExiting())
        return;
    ++dispatchDepth;
    auto& slots = Slots();
    for (int i = 0; i < 3; ++i) {
        if (mask & (1 << i))
            DeliverToSlot(slots[i], event.text);
    }
    if (--dispatchDepth > 0)
        return;
    while (!deferred.empty()) {
        auto reports = std::exchange(deferred, {});
        for (auto& [text, reportMask] : reports)
            Dispatch(Event { std::move(text) }, reportMask);
    }
}

void DispatchLater(std::string text, int mask)
{
    if (dispatchDepth == 0) {
        Dispatch(Event { std::move(text) }, mask);
        return;
    }
    deferred.emplace_back(std::move(text), mask);
}

namespace detail {

Target* ExchangeTarget(TargetSlot slot, Target* target)
{
    Slot& s = Slots()[slot];
    std::lock_guard lock(s.mutex);
    return s.target.exchange(target);
}

void ClearPending(TargetSlot slot)
{
    Slot& s = Slots()[slot];
    std::lock_guard lock(s.mutex);
    s.pending.clear();
}

} // namespace detail

} // namespace Log
