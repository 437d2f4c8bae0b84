#include "engine/renderer/BuiltinShaderSources.h"

namespace {

// Filled during static initialisation, so the table is complete before main whoever reads
// it first.
const std::unordered_map<std::string, std::string>& builtinShaderSources
    = Renderer::detail::BuiltinShaderSourcesTable();

} // namespace

const std::unordered_map<std::string, std::string>& BuiltinShaderSources()
{
    return Renderer::detail::BuiltinShaderSourcesTable();
}

const std::string* GLSL_FindBuiltinShader(std::string_view name)
{
    auto found = builtinShaderSources.find(std::string(name));
    return found == builtinShaderSources.end() ? nullptr : &found->second;
}
