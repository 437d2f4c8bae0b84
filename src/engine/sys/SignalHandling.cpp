#include "engine/sys/SignalHandling.h"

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

// Monotonic nanoseconds; 0 while no fatal shut-down has been forced.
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

void* SignalThread(void*)
{
    struct sigaction action {};
    action.sa_handler = &TerminationSignalHandler;
    action.sa_flags = 0;
    sigfillset(&action.sa_mask);
    for (int signal : kTerminationSignals)
        sigaction(signal, &action, nullptr);

    sigset_t set = TerminationSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (;;)
        SleepSeconds(3600);
}

} // namespace

void TerminationSignalHandler(int)
{
    long long deadline = forcedDeadline.load();
    if (deadline != 0) {
        if (MonotonicNanoseconds() >= deadline)
            _exit(255);
        return;
    }

    Cmd::BufferCommandText("quit");
    SleepSeconds(2);

    // Every signal is blocked while this handler runs, so one that came during the wait is
    // still pending and is taken at once.
    sigset_t set = TerminationSignalSet();
    int next = 0;
    while ((next = sigwaitinfo(&set, nullptr)) < 0 && errno == EINTR) {
    }
    forcedDeadline.store(MonotonicNanoseconds() + 1'000'000'000);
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
