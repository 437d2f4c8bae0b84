#include "engine/core/detail/CrashClient.h"

#include <array>
#include <atomic>
#include <cassert>
#include <csignal>
#include <cstdint>

#include <execinfo.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "engine/core/crash/CrashNotice.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/os/Syscalls.h"

namespace Sys::detail {

namespace {

constexpr std::array<int, 6> kFatalSignals = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP};

// Read by the signal handler, so plain process-wide state: the handler may run on any thread
// at any moment and must neither lock nor allocate. The descriptor is owned through this
// variable: whoever exchanges it out owns it.
std::atomic<int> clientFd = -1;
struct sigaction previousActions[kFatalSignals.size()];

size_t IndexOf(int signal)
{
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
        if (kFatalSignals[i] == signal)
            return i;
    }
    return kFatalSignals.size();
}

void RestorePreviousActions()
{
    for (size_t i = 0; i < kFatalSignals.size(); ++i)
        sigaction(kFatalSignals[i], &previousActions[i], nullptr);
}

void FillRegisters(CrashNotice& notice, const void* context)
{
#if defined(__x86_64__)
    if (!context)
        return;
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
    static_assert(NGREG <= kMaxCrashRegisters);
    notice.registerCount = NGREG;
    for (size_t i = 0; i < NGREG; ++i)
        notice.registers[i] = static_cast<uint64_t>(machine->gregs[i]);
#else
    (void)notice;
    (void)context;
#endif
}

void NotifyServer(int fd, int signal, const siginfo_t* info, const void* context)
{
    CrashNotice notice;
    notice.signal = signal;
    notice.code = info ? info->si_code : 0;
    notice.faultAddress = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    notice.threadId = static_cast<int32_t>(::syscall(SYS_gettid));
    FillRegisters(notice, context);
    void* frames[kMaxCrashFrames];
    int frameCount = ::backtrace(frames, static_cast<int>(kMaxCrashFrames));
    notice.frameCount = frameCount > 0 ? static_cast<uint32_t>(frameCount) : 0;
    for (uint32_t i = 0; i < notice.frameCount; ++i)
        notice.frames[i] = reinterpret_cast<uintptr_t>(frames[i]);

    std::array<uint8_t, kMaxCrashNoticeSize> buffer;
    size_t size = EncodeCrashNotice(notice, buffer);
    auto sent = Send(fd, buffer.data(), size, MSG_NOSIGNAL);
    // No server to tell (it died or never came up): the crash goes on to the shut-down.
    if (sent.Failed() || sent.Value() != size)
        return;

    pollfd wait = {fd, POLLIN, 0};
    Result<int> ready = 0;
    do
        ready = Poll(&wait, 1, kCrashAckTimeoutMs);
    while (ready.Error() == std::errc::interrupted);
    if (ready.Failed() || ready.Value() == 0)
        return;
    // The acknowledgement only ends the wait; what it says does not matter.
    uint8_t ack = 0;
    (void)Receive(fd, &ack, 1, MSG_DONTWAIT);
}

// Hands the signal on as if the kernel delivered it to the previous action.
void ChainToPreviousAction(int signal, siginfo_t* info, void* context)
{
    size_t index = IndexOf(signal);
    struct sigaction previous = previousActions[index];
    if (previous.sa_flags & SA_RESETHAND) {
        struct sigaction reset = {};
        reset.sa_handler = SIG_DFL;
        sigaction(signal, &reset, nullptr);
    }
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN)
        return;
    if (previous.sa_handler != SIG_DFL) {
        previous.sa_handler(signal);
        return;
    }
    // Default action: a fault repeats by itself when the handler returns; a sent signal
    // (abort, raise, kill) does not, so it is sent again and arrives once this returns.
    if (info && (info->si_code <= 0 || signal == SIGABRT))
        ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), signal);
}

void CrashClientHandler(int signal, siginfo_t* info, void* context)
{
    NoteFatalSignal();
    int fd = clientFd.exchange(-1);
    // Put the old handlers back first: a fault inside the notice code then takes the
    // engine's own path instead of looping here.
    RestorePreviousActions();
    if (fd >= 0)
        NotifyServer(fd, signal, info, context);
    ChainToPreviousAction(signal, info, context);
}

} // namespace

std::unique_ptr<CrashClient> CrashClient::Install(OwnedFd socket)
{
    assert(clientFd.load() < 0 && "one crash client at a time");
    // The first backtrace loads the unwinder, which allocates: do it now rather than in the
    // signal handler.
    void* warmUp[1];
    (void)::backtrace(warmUp, 1);

    struct sigaction action = {};
    action.sa_sigaction = &CrashClientHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        sigaddset(&action.sa_mask, signal);
    clientFd.store(socket.Release());
    for (size_t i = 0; i < kFatalSignals.size(); ++i)
        sigaction(kFatalSignals[i], &action, &previousActions[i]);
    return std::unique_ptr<CrashClient>(new CrashClient);
}

CrashClient::~CrashClient()
{
    RestorePreviousActions();
    // Closes the socket unless the signal handler took it already.
    OwnedFd socket(clientFd.exchange(-1));
}

} // namespace Sys::detail
