/*
 * Holds log lines from whichever thread logs until the console takes them. Two atomics, read
 * before the queue's mutex is locked, decide whether lines are dropped, refused or queued. Only a
 * refusal returns false.
 */
#include "engine/core/log/GraphicalTarget.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

struct ConsoleQueue {
    std::mutex mutex;
    std::vector<std::string> lines;
};

ConsoleQueue& Queue()
{
    // Built on first use, so it exists even if another file's static initialiser logs early.
    static ConsoleQueue queue;
    return queue;
}

std::atomic<bool> consoleInitialized { false };
std::atomic<GraphicalTarget::DropLinesFunction> dropLines { nullptr };

GraphicalTarget graphicalTarget;
[[maybe_unused]] const bool graphicalTargetRegistered = (Log::RegisterTarget(Log::GraphicalSlot, &graphicalTarget), true);

bool IsPrintingDisabled()
{
    GraphicalTarget::DropLinesFunction function = dropLines.load();
    return function && function();
}

} // namespace

bool GraphicalTarget::Process(const std::deque<std::string>& pending)
{
    // Asked first, so lines are dropped rather than refused even before the console is up.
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

void GraphicalTarget::SetDropLinesFunction(DropLinesFunction function)
{
    dropLines.store(function);
}

std::vector<std::string> GraphicalTarget::TakeQueuedLines()
{
    ConsoleQueue& queue = Queue();
    std::lock_guard lock(queue.mutex);
    // Moves the lines out, leaving the queue empty under the same lock.
    return std::exchange(queue.lines, {});
}
