#include "engine/renderer/program/BuiltinShaderSources.h"

#include "engine/renderer/program/detail/BuiltinShaderOverrides.h"

namespace {

// Fills the table during static initialisation, so that it is complete before main even
// when nothing reads it that early; readers go through the function, which is safe at any
// time.
[[maybe_unused]] const std::unordered_map<std::string, std::string>& builtinShaderSources
    = Renderer::detail::BuiltinShaderSourcesTable();

} // namespace

const std::unordered_map<std::string, std::string>& BuiltinShaderSources()
{
    return Renderer::detail::BuiltinShaderSourcesTable();
}

const std::string* GLSL_FindBuiltinShader(std::string_view name)
{
    const auto& overrides = Renderer::detail::BuiltinShaderOverrides();
    if (!overrides.empty()) {
        auto changed = overrides.find(std::string(name));
        if (changed != overrides.end())
            return changed->second ? &*changed->second : nullptr;
    }
    const auto& table = BuiltinShaderSources();
    auto found = table.find(std::string(name));
    return found == table.end() ? nullptr : &found->second;
}

std::unordered_map<std::string, std::optional<std::string>>& Renderer::detail::BuiltinShaderOverrides()
{
    static std::unordered_map<std::string, std::optional<std::string>> overrides;
    return overrides;
}
