#include "engine/core/os/AlternateSignalStack.h"

#include <csignal>
#include <cstddef>

#include "engine/core/os/Syscalls.h"

namespace Sys {

namespace {

// The crash handler runs the whole fatal shut-down (logging, the dump notice, the
// application's shut-down) on this stack, so it is far larger than MINSIGSTKSZ; the memory
// is only committed as far as a crash uses it.
constexpr size_t kStackSize = 1024 * 1024;

// Owns a thread's stack: removes it from the thread before unmapping it, so that no signal
// at the thread's end runs on freed memory.
class ThreadSignalStack {
public:
    ThreadSignalStack()
    {
        auto mapped = MapAnonymous(kStackSize);
        if (mapped.Failed() || SetSignalStack(mapped.Value(), kStackSize, 0).Failed()) {
            if (mapped)
                Unmap(mapped.Value(), kStackSize);
            return;
        }
        m_base = mapped.Value();
    }
    ~ThreadSignalStack()
    {
        if (!m_base)
            return;
        (void)SetSignalStack(nullptr, 0, SS_DISABLE);
        Unmap(m_base, kStackSize);
    }
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* m_base = nullptr;
};

} // namespace

void UseAlternateSignalStack()
{
    thread_local ThreadSignalStack stack;
    (void)stack;
}

} // namespace Sys
