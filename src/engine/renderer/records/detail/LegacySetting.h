#pragma once

#include "engine/core/cvar/LegacyCvar.h"

namespace Renderer::detail {

// The value of a legacy renderer setting, read at each use. Before the renderer start has
// registered it (tools and tests that run the geometry code alone) it has its default.
[[nodiscard]] inline float LegacySettingValue(const char* name, float defaultValue)
{
    const LegacyCvar* cvar = Cvar_FindVar(name);
    return cvar ? cvar->floatValue : defaultValue;
}

} // namespace Renderer::detail
