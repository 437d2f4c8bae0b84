// crash_server: the crash-dump server of the engine.
//
//   crash_server <socket fd> <crash dump directory> <engine pid>
//
// The engine's start-up forks; the process the user started execs this program and the
// engine goes on in the child. This program then
//   - waits on the inherited SOCK_SEQPACKET socket for a crash notice from the engine, writes
//     a text dump (signal, pid, thread, registers, backtrace with module offsets, the memory
//     map) into the crash-dump directory while the engine waits, and acknowledges it;
//   - passes SIGINT, SIGTERM, SIGHUP and SIGQUIT that were sent to it on to the engine, so
//     that the pid the user knows still shuts the engine down;
//   - ends with the engine's exit status (128 plus the signal number when a signal ended it).
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/crash/CrashDumpFile.h"
#include "engine/core/crash/CrashNotice.h"
#include "engine/core/os/Syscalls.h"
#include "engine/core/string/Format.h"

namespace {

constexpr std::array<int, 4> kForwardedSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void Report(const std::string& text)
{
    std::fprintf(stderr, "crash_server: %s\n", text.c_str());
}

bool ParseInt(const char* text, long& out)
{
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < 0)
        return false;
    out = value;
    return true;
}

struct Mapping {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t offset = 0;
    std::string path;
};

std::vector<Mapping> ParseMaps(const std::string& maps)
{
    std::vector<Mapping> mappings;
    std::istringstream lines(maps);
    std::string line;
    while (std::getline(lines, line)) {
        Mapping mapping;
        char path[4096] = "";
        unsigned long start = 0, end = 0, offset = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %*s %lx %*s %*s %4095[^\n]", &start, &end, &offset, path) < 3)
            continue;
        mapping.start = start;
        mapping.end = end;
        mapping.offset = offset;
        mapping.path = path;
        size_t first = mapping.path.find_first_not_of(' ');
        mapping.path = first == std::string::npos ? "" : mapping.path.substr(first);
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

std::string Locate(uint64_t address, const std::vector<Mapping>& mappings)
{
    for (const Mapping& mapping : mappings) {
        if (address >= mapping.start && address < mapping.end && !mapping.path.empty())
            return Str::Format("%s+0x%lx", mapping.path, static_cast<unsigned long>(address - mapping.start + mapping.offset));
    }
    return "?";
}

std::string RegisterName(uint32_t index)
{
#if defined(__x86_64__)
    // The order of the general registers in the x86-64 ucontext.
    static constexpr const char* kNames[] = {"r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rdi", "rsi",
        "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    if (index < std::size(kNames))
        return kNames[index];
#endif
    return Str::Format("r%u", index);
}

std::string ReadMaps(pid_t pid)
{
    std::ifstream file(Str::Format("/proc/%d/maps", static_cast<int>(pid)));
    if (!file)
        return "";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string DescribeCrash(pid_t pid, const Sys::CrashNotice& notice, int64_t time)
{
    std::string maps = ReadMaps(pid);
    std::vector<Mapping> mappings = ParseMaps(maps);
    std::string text = "Vexmor crash dump\n";
    text += Str::Format("signal: %d (%s)\n", notice.signal, ::strsignal(notice.signal));
    text += Str::Format("code: %d\n", notice.code);
    text += Str::Format("fault address: 0x%lx\n", static_cast<unsigned long>(notice.faultAddress));
    text += Str::Format("pid: %d\n", static_cast<int>(pid));
    text += Str::Format("thread: %d\n", notice.threadId);
    text += Str::Format("time: %ld\n", static_cast<long>(time));
    text += "\nregisters:\n";
    for (uint32_t i = 0; i < notice.registerCount; ++i)
        text += Str::Format("  %-8s 0x%016lx\n", RegisterName(i), static_cast<unsigned long>(notice.registers[i]));
    text += "\nbacktrace:\n";
    for (uint32_t i = 0; i < notice.frameCount; ++i) {
        text += Str::Format("  #%-2u 0x%016lx %s\n", i, static_cast<unsigned long>(notice.frames[i]),
            Locate(notice.frames[i], mappings));
    }
    text += "\nmemory map:\n";
    text += maps.empty() ? "(unreadable)\n" : maps;
    return text;
}

void WriteDump(const std::string& directory, pid_t pid, const Sys::CrashNotice& notice)
{
    int64_t time = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    std::string text = DescribeCrash(pid, notice, time);
    int error = 0;
    std::optional<Sys::CrashDumpFile> file
        = Sys::CrashDumpFile::Create(directory, Str::Format("crash-engine-%ld", static_cast<long>(time)), ".dmp", error);
    if (file) {
        error = file->WriteAll(text);
        if (!error)
            error = file->Close();
    }
    if (error) {
        Report(Str::Format("Error while writing crash dump: %s", std::strerror(error)));
        return;
    }
    Report(Str::Format("Wrote crash dump to %s", file->Path()));
}

// Receives one datagram with the sender's credentials. False when the socket is done with
// (the engine closed its end) or failed.
bool ReceiveNotice(int fd, std::vector<uint8_t>& datagram, std::optional<pid_t>& sender)
{
    datagram.assign(Sys::kMaxCrashNoticeSize + 1, 0);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec io = {datagram.data(), datagram.size()};
    msghdr message = {};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    auto count = Sys::RecvMsg(fd, message, MSG_CMSG_CLOEXEC);
    if (count.Failed()) {
        datagram.clear();
        return count.Error() == std::errc::resource_unavailable_try_again;
    }
    if (count.Value() == 0)
        return false;
    // A datagram cut by MSG_TRUNC is larger than any notice; its length shows that.
    datagram.resize(count.Value());
    sender.reset();
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
            ucred credentials;
            std::memcpy(&credentials, CMSG_DATA(header), sizeof(credentials));
            sender = credentials.pid;
        }
    }
    return true;
}

// Serves one notice; false once the engine's end is closed.
bool HandleNotice(int fd, const std::string& directory, pid_t engine)
{
    std::vector<uint8_t> datagram;
    std::optional<pid_t> sender;
    if (!ReceiveNotice(fd, datagram, sender))
        return false;
    if (datagram.empty())
        return true;
    // Only the engine holds the other end, but the kernel's word is checked all the same.
    if (sender != engine) {
        Report("Ignoring crash notice from another process");
        return true;
    }
    std::optional<Sys::CrashNotice> notice = Sys::DecodeCrashNotice(datagram);
    if (notice)
        WriteDump(directory, engine, *notice);
    else
        Report("Ignoring malformed crash notice");
    // An engine that no longer waits for the acknowledgement has nothing to lose by it.
    uint8_t ack = Sys::kCrashNoticeAck;
    (void)Sys::Send(fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return true;
}

int ExitStatusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return 1;
}

// The engine's exit status once it has ended.
std::optional<int> ReapEngine(pid_t engine)
{
    int waitStatus = 0;
    auto done = Sys::WaitPid(engine, &waitStatus, WNOHANG);
    if (done && done.Value() == engine && (WIFEXITED(waitStatus) || WIFSIGNALED(waitStatus)))
        return ExitStatusOf(waitStatus);
    if (done.Error() == std::errc::no_child_process)
        return 1;
    return std::nullopt;
}

// A close-on-exec descriptor that reads the blocked signals of the set.
Sys::Result<Sys::OwnedFd> SignalFd(const sigset_t& signals)
{
    int fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (fd < 0)
        return Sys::Result<Sys::OwnedFd>::Failure("signalfd", errno);
    return Sys::OwnedFd(fd);
}

} // namespace

int main(int argc, char** argv)
{
    long fd = -1;
    long engineId = 0;
    if (argc != 4 || !ParseInt(argv[1], fd) || !ParseInt(argv[3], engineId) || engineId == 0) {
        std::fprintf(stderr, "Usage: %s <socket fd> <crash dump directory> <engine pid>\n", argc ? argv[0] : "crash_server");
        return 2;
    }
    std::string directory = argv[2];
    auto engine = static_cast<pid_t>(engineId);
    // Inherited on purpose through the exec: the one descriptor of the engine kept open.
    Sys::OwnedFd socket(static_cast<int>(fd));
    const int socketFd = socket.Get();

    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : kForwardedSignals)
        sigaddset(&handled, signal);
    sigaddset(&handled, SIGCHLD);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    auto signalReader = SignalFd(handled);
    if (signalReader.Failed()) {
        Report(Str::Format("signalfd failed: %s", signalReader.Error().message()));
        return 1;
    }
    const int signals = signalReader.Value().Get();

    // The engine may have ended before SIGCHLD was blocked here, and then no signal comes.
    if (std::optional<int> status = ReapEngine(engine))
        return *status;

    bool socketOpen = true;
    for (;;) {
        pollfd waits[2] = {{signals, POLLIN, 0}, {socketFd, POLLIN, 0}};
        auto ready = Sys::Poll(waits, socketOpen ? 2 : 1, -1);
        if (ready.Failed()) {
            if (ready.Error() == std::errc::interrupted)
                continue;
            Report(Str::Format("poll failed: %s", ready.Error().message()));
            return 1;
        }
        if (socketOpen && waits[1].revents)
            socketOpen = HandleNotice(socketFd, directory, engine);

        if (!(waits[0].revents & POLLIN))
            continue;
        signalfd_siginfo info;
        auto got = Sys::Read(signals, &info, sizeof(info));
        if (got.Failed() || got.Value() != sizeof(info))
            continue;
        if (info.ssi_signo == SIGCHLD) {
            if (std::optional<int> status = ReapEngine(engine))
                return *status;
            continue;
        }
        // A signal from the terminal (SI_KERNEL) reaches the whole foreground process group,
        // the engine included; passing it on would count twice there.
        if (info.ssi_code == SI_KERNEL)
            continue;
        // An engine that is gone already is reaped at the SIGCHLD that follows.
        (void)Sys::Kill(engine, static_cast<int>(info.ssi_signo));
    }
}
