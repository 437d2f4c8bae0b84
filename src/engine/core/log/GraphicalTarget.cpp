#include "engine/core/log/GraphicalTarget.h"

#include <atomic>
#include <charconv>
#include <mutex>
#include <utility>

#include "engine/core/cvar/CvarRegistry.h"

namespace {

struct ConsoleQueue {
    std::mutex mutex;
    std::vector<std::string> lines;
};

ConsoleQueue& Queue()
{
    static ConsoleQueue queue;
    return queue;
}

std::atomic<bool> consoleInitialized { false };

GraphicalTarget graphicalTarget;
[[maybe_unused]] const bool graphicalTargetRegistered = (Log::RegisterTarget(Log::GraphicalSlot, &graphicalTarget), true);

// The legacy cvar reads as its leading integer, 0 when it has none.
bool IsPrintingDisabled()
{
    std::string text = Cvar::GetValue("cl_noprint");
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value != 0;
}

} // namespace

bool GraphicalTarget::Process(const std::deque<std::string>& pending)
{
    if (IsPrintingDisabled())
        return true;
    if (!consoleInitialized.load(std::memory_order_acquire))
        return false;
    ConsoleQueue& queue = Queue();
    std::lock_guard lock(queue.mutex);
    queue.lines.insert(queue.lines.end(), pending.begin(), pending.end());
    return true;
}

void GraphicalTarget::SetConsoleInitialized(bool initialized)
{
    consoleInitialized.store(initialized, std::memory_order_release);
}

std::vector<std::string> GraphicalTarget::TakeQueuedLines()
{
    ConsoleQueue& queue = Queue();
    std::lock_guard lock(queue.mutex);
    return std::exchange(queue.lines, {});
}
