#include "engine/vmhost/CrashDumpServices.h"

#include <algorithm>
#include <utility>

#include "engine/core/crash/Crash.h"
#include "engine/core/errors/Errors.h"
#include "engine/vmhost/SyncCall.h"

namespace VM {

void HandleCrashDumpSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel, const std::string& displayName)
{
    switch (minor) {
    case IPC::MessageMinor(CreateSharedMemoryMsg::kId):
        IPC::HandleMsg<CreateSharedMemoryMsg>(channel, std::move(reader), [](uint32_t size, IPC::SharedMemory& memory) {
            // Nothing larger than a dump that would be accepted: the size is the module's word.
            size = std::min(size, kMaxModuleCrashDumpSize);
            static_assert(kMaxModuleCrashDumpSize % kSharedMemoryGranularity == 0);
            uint32_t rounded = (size + (kSharedMemoryGranularity - 1)) & ~(kSharedMemoryGranularity - 1);
            memory = IPC::SharedMemory::CreateMapped(rounded);
        });
        return;
    case IPC::MessageMinor(CrashDumpMsg::kId):
        // Answered in every case, also when the dump is refused or cannot be written.
        IPC::HandleMsg<CrashDumpMsg>(channel, std::move(reader),
            [&](const std::vector<uint8_t>& dump) { Sys::NaclCrashDump(displayName, dump); });
        return;
    default:
        Sys::Drop("Bad crash dump syscall number '%d' for VM '%s'", minor, displayName);
    }
}

} // namespace VM
