#include "engine/core/os/SignalHandling.h"

#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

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

// Whether a SIGHUP sent to the process stays pending, taken by no thread; it is then
// taken here, so that no later signal thread of this test process handles it.
bool HangUpStaysPending()
{
    if (kill(getpid(), SIGHUP) != 0)
        return false;
    sigset_t pending;
    sigpending(&pending);
    bool stayed = sigismember(&pending, SIGHUP) == 1;
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    timespec none {};
    (void)sigtimedwait(&hup, nullptr, &none);
    return stayed;
}

// Forking at start-up relies on this: once stopped, the thread is gone, so it cannot hold a
// lock that the forked child would inherit locked. The stop comes at once after the start
// too, before the new thread may have reached its wait (it was there, in its own start-up,
// that the thread held the allocator's lock when the process forked). A termination signal
// that comes while no signal thread runs is not lost: it stays pending (across the exec
// to crash_server too) for the next thread.
TEST_F(SignalThreadTest, StopEndsTheThreadEvenWhileItStartsAndSignalsStayPending)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Sys::StartSignalThread();
        Sys::StopSignalThread();
        EXPECT_TRUE(HangUpStaysPending());
    }
    // Stopping when none runs does nothing.
    Sys::StopSignalThread();
    EXPECT_TRUE(HangUpStaysPending());
}

} // namespace
