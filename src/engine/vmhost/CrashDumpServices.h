#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/SharedMemory.h"

namespace VM {

// The largest crash dump a module may hand over; also the most shared memory it gets for one.
inline constexpr uint32_t kMaxModuleCrashDumpSize = 0x90000;
// Shared memory is handed out in whole multiples of this.
inline constexpr uint32_t kSharedMemoryGranularity = 0x10000;

using CreateSharedMemoryMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(2, 0), uint32_t>, IPC::Reply<IPC::SharedMemory>>;
using CrashDumpMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(2, 1), std::vector<uint8_t>>>;

// Serves the crash-dump calls of a module (major 2); displayName names the module in the
// dump's file name.
void HandleCrashDumpSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel, const std::string& displayName);

} // namespace VM
