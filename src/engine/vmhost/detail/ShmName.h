#pragma once

#include <cstdint>
#include <string>

namespace IPC::detail {

// The name under which shared memory object number `number` of process `pid` is created.
[[nodiscard]] std::string ShmName(uint32_t pid, uint32_t number);
// The number of the object created last in this process (0 before the first).
[[nodiscard]] uint32_t LastShmNumber();

} // namespace IPC::detail
