#pragma once

#include <cstdint>

namespace VM {

// The group of a module system call, by its major number.
enum class SyscallGroup : uint16_t {
    Host = 0,          // the host's own table (sgame or cgame)
    Misc = 1,          // module error, command text, legacy files, file lists, packages
    CrashDump = 2,     // crash dumps of sandboxed modules
    Commands = 3,
    Cvars = 4,
    Log = 5,
    FileSystem = 6,
    CommandBuffer = 7, // the cgame command buffer in shared memory
};

// The group of a message id; drops "Bad major game syscall number: %d" for a major above 7.
[[nodiscard]] SyscallGroup SyscallGroupOf(uint32_t id);

} // namespace VM
