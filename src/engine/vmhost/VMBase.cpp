#include "engine/vmhost/VMBase.h"

#include <cerrno>
#include <chrono>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/vmhost/detail/Posix.h"

namespace VM {

namespace {



// The true words of a bool cvar's value text; anything else counts as off.
bool IsTrueWord(std::string_view value)
{
    return value == "1" || value == "on" || value == "yes" || value == "true" || value == "enable";
}

} // namespace

VMBase::VMBase(std::string name)
    : m_name(std::move(name))
{
}

VMBase::~VMBase() = default;

void VMBase::HandleSyscallMsg(uint32_t id, IPC::Reader reader)
{
    LogSyscall(IPC::CallDirection::Incoming, IPC::CallPhase::Start, id);
    Syscall(id, std::move(reader), m_channel);
    LogSyscall(IPC::CallDirection::Incoming, IPC::CallPhase::End, id);
}

void VMBase::LogSyscall(IPC::CallDirection direction, IPC::CallPhase phase, uint32_t id)
{
    if (!m_syscallLog)
        return;
    const char* directionText = direction == IPC::CallDirection::Outgoing ? "E->V" : "V->E";
    const char* phaseText = phase == IPC::CallPhase::Start ? "start" : "end";
    int32_t major = static_cast<int32_t>(id) >> 16;
    uint32_t minor = id & 0xFFFF;
    long long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count();
    std::string line = Str::Format("%s %s %s %s %s\n", directionText, phaseText, std::to_string(major),
        std::to_string(minor), std::to_string(nanoseconds));
    if (std::fputs(line.c_str(), m_syscallLog.get()) == EOF) {
        int error = errno;
        Log::DefaultLogger().Warn("Error while writing the VM syscall log: %s", IPC::detail::ErrorText(error));
    }
}

void VMBase::OpenSyscallLog(std::string_view directory)
{
    m_syscallLog.reset();
    if (!IsTrueWord(Cvar::GetValue("vm." + m_name + ".logSyscalls")))
        return;
    std::string fileName = m_name + ".syscallLog";
    std::string path(directory);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += fileName;
    // "e": close-on-exec, like every descriptor of the engine.
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (!file) {
        int error = errno;
        Log::DefaultLogger().Warn("Couldn't open %s: %s", fileName, IPC::detail::ErrorText(error));
        return;
    }
    m_syscallLog.reset(file);
}

} // namespace VM
