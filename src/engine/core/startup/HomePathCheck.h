#pragma once

#include <string>
#include <string_view>

namespace Sys {

// Why the engine must not use the folder as its home path, where it creates its folders
// and writes its files; empty when nothing speaks against it. Refused are the file-system
// root and the kernel's /proc and /sys, by the path they resolve to, so that "//", "/." or a
// link to one of them is no way round. A path that cannot be resolved is left to the file
// system's own checks.
[[nodiscard]] std::string RefusedHomePathReason(std::string_view homePath);

} // namespace Sys
