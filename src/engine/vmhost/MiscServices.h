#pragma once

#include <cstdint>

namespace VM {

// The largest buffer a module's file listing is given; a larger (or negative) request is
// answered with an empty listing instead of sizing an allocation.
inline constexpr int32_t kMaxFileListSize = 1 << 20;

} // namespace VM
