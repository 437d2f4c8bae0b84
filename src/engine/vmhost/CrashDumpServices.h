#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/crash/Crash.h"
#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Message.h"
#include "engine/vmhost/SharedMemory.h"

namespace VM {

// The most shared memory a module gets for a crash dump: the largest dump that is written.
inline constexpr uint32_t kMaxModuleCrashDumpSize = static_cast<uint32_t>(Sys::kMaxNaclCrashDumpSize);
// Shared memory is handed out in whole multiples of this.
inline constexpr uint32_t kSharedMemoryGranularity = 0x10000;

using CreateSharedMemoryMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(2, 0), uint32_t>, IPC::Reply<IPC::SharedMemory>>;
using CrashDumpMsg = IPC::SyncMessage<IPC::Message<IPC::MessageId(2, 1), std::vector<uint8_t>>>;

// Serves the crash-dump calls of a module (major 2): shared memory to build a dump in, and
// the dump itself, stored by Sys::NaclCrashDump; displayName names the module in the dump's
// file name.
void HandleCrashDumpSyscall(uint32_t minor, IPC::Reader reader, IPC::Channel& channel, const std::string& displayName);

} // namespace VM
