#include "engine/core/app/SignalHandling.h"

#include <csignal>
#include <ctime>
#include <filesystem>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

size_t ThreadCount()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Puts the calling thread's signal mask back at the end of a test.
class SignalThreadTest : public testing::Test {
protected:
    void SetUp() override { pthread_sigmask(SIG_SETMASK, nullptr, &m_mask); }
    void TearDown() override
    {
        Sys::StopSignalThread();
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }

private:
    sigset_t m_mask {};
};

// Forking at start-up relies on this: once stopped, the thread is gone, so it cannot hold a
// lock that the forked child would inherit locked. The stop comes at once after the start
// too, before the new thread may have reached its wait (it was there, in its own start-up,
// that the thread held the allocator's lock when the process forked).
TEST_F(SignalThreadTest, StopEndsTheThreadEvenWhileItStarts)
{
    const size_t before = ThreadCount();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Sys::StartSignalThread();
        if (round % 2 == 0) {
            EXPECT_EQ(ThreadCount(), before + 1);
        }
        Sys::StopSignalThread();
        EXPECT_EQ(ThreadCount(), before);
    }
    // Stopping when none runs does nothing.
    Sys::StopSignalThread();
    EXPECT_EQ(ThreadCount(), before);
}

// A termination signal that comes while no signal thread runs is not lost: it stays
// pending (across the exec to crash_server too) for the next thread.
TEST_F(SignalThreadTest, SignalsWhileStoppedStayPending)
{
    Sys::StartSignalThread();
    Sys::StopSignalThread();
    ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGHUP), 1);
    // Taken here, so that no later signal thread of this test process handles it.
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    timespec none {};
    EXPECT_EQ(sigtimedwait(&hup, nullptr, &none), SIGHUP);
}

} // namespace
