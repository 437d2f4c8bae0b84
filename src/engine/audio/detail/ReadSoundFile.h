#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Audio {

// The whole file from the loaded packages, or nothing after the warning "Failed to open %s: %s".
[[nodiscard]] std::optional<std::string> ReadSoundFile(std::string_view filename);

} // namespace Audio
