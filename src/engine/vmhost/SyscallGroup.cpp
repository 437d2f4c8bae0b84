/*
 * Maps a message id to its system-call group, range-checking the unsigned major number before the
 * cast to the enum.
 */
#include "engine/vmhost/SyscallGroup.h"

#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Message.h"

namespace VM {

SyscallGroup SyscallGroupOf(uint32_t id)
{
    uint16_t major = IPC::MessageMajor(id);
    if (major > static_cast<uint16_t>(SyscallGroup::CommandBuffer))
        Sys::Drop("Bad major game syscall number: %d", major);
    return static_cast<SyscallGroup>(major);
}

} // namespace VM
