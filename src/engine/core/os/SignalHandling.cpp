#include "engine/core/os/SignalHandling.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/os/AlternateSignalStack.h"
#include "engine/core/testing/SignalHandlingTesting.h"
#include "engine/core/errors/Errors.h"

namespace Sys {

namespace {

constexpr int kTerminationSignals[] = { SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGHUP };

sigset_t TerminationSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kTerminationSignals)
        sigaddset(&set, signal);
    return set;
}

using detail::SignalTimePoint;

// After the first signal, the time before the next one is taken.
constexpr std::chrono::seconds kSecondSignalDelay { 2 };
// After the forced shut-down began, the time before a signal ends the process at once.
constexpr std::chrono::seconds kForcedExitDelay { 1 };

// clock_gettime is async-signal-safe, which the forced shut-down's handler needs.
SignalTimePoint MonotonicNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return SignalTimePoint(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

// Sleeps the whole time even when signals interrupt the sleep.
void MonotonicSleepUntil(SignalTimePoint time)
{
    auto sinceStart = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceStart);
    timespec until { static_cast<time_t>(seconds.count()), static_cast<long>((sinceStart - seconds).count()) };
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Read inside a signal handler too, hence atomics; null means the monotonic clock.
std::atomic<SignalTimePoint (*)()> clockNow = nullptr;
std::atomic<void (*)(SignalTimePoint)> clockSleepUntil = nullptr;

SignalTimePoint Now()
{
    SignalTimePoint (*now)() = clockNow.load();
    return now ? now() : MonotonicNow();
}

void SleepUntil(SignalTimePoint time)
{
    void (*sleepUntil)(SignalTimePoint) = clockSleepUntil.load();
    if (sleepUntil)
        sleepUntil(time);
    else
        MonotonicSleepUntil(time);
}

std::int64_t Nanoseconds(SignalTimePoint time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// The time, in nanoseconds of the signal clock, from which a further signal ends the
// process; set when the second signal forces the fatal shut-down.
std::atomic<std::int64_t> forcedDeadline = 0;

// After a forced shut-down began, the only handler left: a real signal handler, so it does
// nothing but read the clock and end the process.
void ForcedShutdownSignalHandler(int)
{
    if (Nanoseconds(Now()) >= forcedDeadline.load())
        _exit(255);
}

// Sent only to the signal thread, by StopSignalThread, and blocked only there.
int StopSignal()
{
    return SIGRTMIN;
}

// The running signal thread, if any. Started and stopped by the main thread only.
pthread_t signalThread;
bool signalThreadRunning = false;

// Set on the signal thread once it has taken the stop request, in its wait or in the
// handler's.
thread_local bool stopRequested = false;

// Waits for one of the set or for the stop request, which is returned as StopSignal().
int WaitForSignal(const sigset_t& set)
{
    sigset_t waited = set;
    sigaddset(&waited, StopSignal());
    for (;;) {
        int signal = sigwaitinfo(&waited, nullptr);
        if (signal < 0 && errno == EINTR)
            continue;
        if (signal == StopSignal())
            stopRequested = true;
        return signal;
    }
}

// The five signals stay blocked here as everywhere and are taken synchronously, so the
// handling of the first two runs as ordinary code on this thread: it may take the command
// buffer's lock, sleep and raise the fatal error without being inside a signal handler.
void* SignalThread(void*)
{
    UseAlternateSignalStack();
    sigset_t set = TerminationSignalSet();
    while (!stopRequested) {
        int signal = WaitForSignal(set);
        if (signal != StopSignal())
            TerminationSignalHandler(signal);
    }
    return nullptr;
}

} // namespace

void TerminationSignalHandler(int)
{
    // At the front: commands that keep queueing more (a long script, a chain of nested
    // texts) must not keep the quit waiting behind them.
    Cmd::BufferCommandTextInternal("quit", false, nullptr, Cmd::InsertAt::Front);
    SleepUntil(Now() + kSecondSignalDelay);

    // A signal that came during the wait is still pending and is taken at once. A stop
    // request ends the wait: the engine goes on in a forked process whose new signal thread
    // handles the next signal as a first one.
    sigset_t set = TerminationSignalSet();
    int next = WaitForSignal(set);
    if (next == StopSignal())
        return;
    forcedDeadline.store(Nanoseconds(Now() + kForcedExitDelay));

    struct sigaction action {};
    action.sa_handler = &ForcedShutdownSignalHandler;
    sigfillset(&action.sa_mask);
    for (int signal : kTerminationSignals)
        sigaction(signal, &action, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    Sys::Error("Forcing shutdown from signal: %s", strsignal(next));
}

void StartSignalThread()
{
    sigset_t set = TerminationSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    // The thread inherits the stop signal blocked, so that a stop request sent before it
    // first waits stays pending for it; every other thread keeps it unblocked.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, StopSignal());
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stop, &previous);
    int result = pthread_create(&signalThread, nullptr, &SignalThread, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (result != 0)
        Sys::Error("Could not create signal handling thread: %s", std::strerror(result));
    signalThreadRunning = true;
}

void IgnoreFileSizeLimitSignal()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

namespace detail {

void SetSignalClock(SignalClock clock)
{
    clockNow.store(clock.now);
    clockSleepUntil.store(clock.sleepUntil);
}

} // namespace detail

void StopSignalThread()
{
    if (!signalThreadRunning)
        return;
    pthread_kill(signalThread, StopSignal());
    pthread_join(signalThread, nullptr);
    signalThreadRunning = false;
}

} // namespace Sys
