#include "engine/core/os/SignalHandling.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <string_view>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/testing/SignalHandlingTesting.h"
#include "engine/core/errors/Errors.h"

namespace {

using Sys::detail::SignalTimePoint;
using testing::ExitedWithCode;
using testing::HasSubstr;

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

// A signal clock that only the test moves. The wait after the first signal publishes its end
// and blocks until the test has moved the time there, so each step of the handling is
// reached by synchronising on it, never by sleeping.
std::atomic<std::int64_t> steppedNanoseconds { 0 };
std::atomic<std::int64_t> waitEnd { -1 };

std::int64_t Nanoseconds(SignalTimePoint time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

constexpr std::int64_t kStart = 5'000'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

void SetTime(std::int64_t nanoseconds)
{
    steppedNanoseconds.store(nanoseconds);
    steppedNanoseconds.notify_all();
}

const Sys::detail::SignalClock kSteppedClock {
    [] { return SignalTimePoint(std::chrono::nanoseconds(steppedNanoseconds.load())); },
    [](SignalTimePoint time) {
        std::int64_t end = Nanoseconds(time);
        waitEnd.store(end);
        waitEnd.notify_all();
        for (std::int64_t now = steppedNanoseconds.load(); now < end; now = steppedNanoseconds.load())
            steppedNanoseconds.wait(now);
    },
};

// In a death test's child: starts the signal thread on the stepped clock at kStart, sends
// the first signal and returns the end of the wait it starts, once the thread is in it.
std::int64_t FirstSignal(Sys::ShutdownFunction shutdown)
{
    Sys::SetShutdownFunction(shutdown);
    SetTime(kStart);
    waitEnd.store(-1);
    Sys::detail::SetSignalClock(kSteppedClock);
    Sys::StartSignalThread();
    kill(getpid(), SIGINT);
    waitEnd.wait(-1);
    return waitEnd.load();
}

// A second signal during the wait, which then ends: the forced shut-down starts at end.
void SecondSignalThenEndTheWait(std::int64_t end)
{
    kill(getpid(), SIGTERM);
    SetTime(end);
}

void PrintShutdown(bool error, std::string_view message)
{
    std::fprintf(stderr, "shutdown(%d, %.*s) at +%lld ns\n", error ? 1 : 0, static_cast<int>(message.size()),
        message.data(), static_cast<long long>(steppedNanoseconds.load() - kStart));
}

// A shut-down that never ends, as one stuck at a file would. It waits in sigsuspend, which
// returns only after a signal handler has run and returned; each return is counted.
std::atomic<bool> shutdownHung { false };
std::atomic<int> handlerReturns { 0 };

void HangingShutdown(bool, std::string_view)
{
    sigset_t termination;
    sigemptyset(&termination);
    for (int signal : { SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGHUP })
        sigaddset(&termination, signal);
    // Blocked until sigsuspend, so that no signal is handled before the wait counts it.
    sigset_t open;
    pthread_sigmask(SIG_BLOCK, &termination, &open);
    shutdownHung.store(true);
    shutdownHung.notify_all();
    for (;;) {
        sigsuspend(&open);
        handlerReturns.fetch_add(1);
        handlerReturns.notify_all();
    }
}

[[noreturn]] void WaitForTheEnd()
{
    for (;;)
        pause();
}

TEST(TerminationSignals, FirstSignalQueuesQuitAndWaitsTwoSeconds)
{
    EXPECT_EXIT(
        {
            std::fprintf(stderr, "wait of %lld ns\n", static_cast<long long>(FirstSignal(nullptr) - kStart));
            Cmd::ExecuteCommandBuffer();
            WaitForTheEnd();
        },
        ExitedWithCode(0), HasSubstr("wait of 2000000000 ns\nQuitting\n"));
}

// Queues itself again after each run, as a script that never stops queueing would; ends the
// process with status 3 after more runs than a quit taken in time lets happen.
class RefillCmd : public Cmd::StaticCmd {
public:
    RefillCmd()
        : StaticCmd("signalTestRefill", "queues itself again")
    {
    }
    void Run(const Cmd::Args&) const override
    {
        if (++m_runs == 100000)
            _exit(3);
        ExecuteAfter("signalTestRefill");
    }

private:
    mutable int m_runs = 0;
};

TEST(TerminationSignals, QuitIsReachedWhileCommandsKeepQueueing)
{
    EXPECT_EXIT(
        {
            RefillCmd refill;
            Cmd::BufferCommandText("signalTestRefill");
            (void)FirstSignal(nullptr);
            Cmd::ExecuteCommandBuffer();
            WaitForTheEnd();
        },
        ExitedWithCode(0), HasSubstr("Quitting\n"));
}

// The second signal comes during the wait; it stays pending and is taken when the wait ends.
TEST(TerminationSignals, SecondSignalForcesAFatalShutdownWhenTheWaitEnds)
{
    EXPECT_EXIT(
        {
            SecondSignalThenEndTheWait(FirstSignal(&PrintShutdown));
            WaitForTheEnd();
        },
        ExitedWithCode(1),
        HasSubstr("Warn: Forcing shutdown from signal: Terminated\n"
                  "shutdown(1, Forcing shutdown from signal: Terminated) at +2000000000 ns\n"));
}

// Signals within the second after the forced shut-down began are ignored; the first one at
// the end of that second ends a hanging shut-down at once.
TEST(TerminationSignals, ForcedShutdownIgnoresSignalsForOneSecondThenEnds)
{
    EXPECT_EXIT(
        {
            std::int64_t end = FirstSignal(&HangingShutdown);
            SecondSignalThenEndTheWait(end);
            shutdownHung.wait(false);
            int returns = 0;
            for (std::int64_t after : { std::int64_t { 0 }, kSecond - 1 }) {
                SetTime(end + after);
                kill(getpid(), SIGTERM);
                handlerReturns.wait(returns);
                returns = handlerReturns.load();
                std::fprintf(stderr, "ignored at +%lld ns\n", static_cast<long long>(after));
            }
            SetTime(end + kSecond);
            kill(getpid(), SIGTERM);
            WaitForTheEnd();
        },
        ExitedWithCode(255), HasSubstr("ignored at +0 ns\nignored at +999999999 ns\n"));
}

// Stopping the thread (before a fork) during the wait ends the handling without forcing
// anything: the forked engine's new thread treats the next signal as a first one.
TEST(TerminationSignals, StopDuringTheWaitForcesNothing)
{
    EXPECT_EXIT(
        {
            std::int64_t end = FirstSignal(&PrintShutdown);
            std::thread release([end] { SetTime(end); });
            Sys::StopSignalThread();
            release.join();
            std::fprintf(stderr, "stopped\n");
            _exit(7);
        },
        ExitedWithCode(7), testing::AllOf(HasSubstr("stopped\n"), testing::Not(HasSubstr("shutdown("))));
}

} // namespace
