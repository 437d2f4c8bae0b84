#include "engine/core/app/SignalHandling.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

#include "engine/core/CmdBuffer.h"
#include "engine/core/Errors.h"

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

int WaitForTerminationSignal(const sigset_t& set)
{
    int signal = 0;
    while ((signal = sigwaitinfo(&set, nullptr)) < 0 && errno == EINTR) {
    }
    return signal;
}

// The five signals stay blocked here as everywhere and are taken synchronously, so the
// handling of the first two runs as ordinary code on this thread: it may take the command
// buffer's lock, sleep and raise the fatal error without being inside a signal handler.
void* SignalThread(void*)
{
    sigset_t set = TerminationSignalSet();
    for (;;)
        TerminationSignalHandler(WaitForTerminationSignal(set));
}

} // namespace

void TerminationSignalHandler(int)
{
    Cmd::BufferCommandText("quit");
    SleepSeconds(2);

    // A signal that came during the wait is still pending and is taken at once.
    sigset_t set = TerminationSignalSet();
    int next = WaitForTerminationSignal(set);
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

    pthread_t thread;
    int result = pthread_create(&thread, nullptr, &SignalThread, nullptr);
    if (result != 0)
        Sys::Error("Could not create signal handling thread: %s", std::strerror(result));
    pthread_detach(thread);
}

} // namespace Sys
