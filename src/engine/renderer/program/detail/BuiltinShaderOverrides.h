#pragma once

#include <optional>
#include <string>
#include <unordered_map>

namespace Renderer::detail {

// For tests of broken built-in sources: an entry replaces the built-in text of its file
// name, and an empty optional removes the file. Empty in the engine.
[[nodiscard]] std::unordered_map<std::string, std::optional<std::string>>& BuiltinShaderOverrides();

} // namespace Renderer::detail
