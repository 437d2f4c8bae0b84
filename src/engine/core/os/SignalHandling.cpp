#include "engine/core/os/SignalHandling.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include "engine/core/cmd/CmdBuffer.h"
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

// Monotonic nanoseconds from which a further signal ends the process; set when the second
// signal forces the fatal shut-down.
std::atomic<long long> forcedDeadline = 0;

long long MonotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Sleeps the whole time even when signals interrupt the sleep.
void SleepSeconds(time_t seconds)
{
    timespec remaining { seconds, 0 };
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// After a forced shut-down began, the only handler left: a real signal handler, so it does
// nothing but read the clock and end the process.
void ForcedShutdownSignalHandler(int)
{
    if (MonotonicNanoseconds() >= forcedDeadline.load())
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
    Cmd::BufferCommandText("quit");
    SleepSeconds(2);

    // A signal that came during the wait is still pending and is taken at once. A stop
    // request ends the wait: the engine goes on in a forked process whose new signal thread
    // handles the next signal as a first one.
    sigset_t set = TerminationSignalSet();
    int next = WaitForSignal(set);
    if (next == StopSignal())
        return;
    forcedDeadline.store(MonotonicNanoseconds() + 1'000'000'000);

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

void StopSignalThread()
{
    if (!signalThreadRunning)
        return;
    pthread_kill(signalThread, StopSignal());
    pthread_join(signalThread, nullptr);
    signalThreadRunning = false;
}

} // namespace Sys
