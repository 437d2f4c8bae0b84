#pragma once

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/sys/GLimp.h"

// The switches that decide which maps a stage loads and keeps: the mapping features as the
// GLSL start decided them, the rest read from their settings at each use.
namespace Renderer::detail {

inline bool SettingOn(const char* name, float defaultValue)
{
    return Cvar_VariableValueOr(name, defaultValue) != 0.0f;
}

inline bool GlowMapping()
{
    return SettingOn("r_glowMapping", 1.0f);
}

inline bool ReflectionMapping()
{
    return SettingOn("r_reflectionMapping", 0.0f);
}

// Light styles are drawn only in light-map mode.
inline bool LightStylesOn()
{
    return r_lightMode.Get() == 3 && SettingOn("r_lightStyles", 1.0f);
}

// Whether a map of this kind is loaded at all.
inline bool MapKindEnabled(int kind)
{
    const glconfig2_t& config = GLimp_Config2();
    switch (kind) {
    case ST_GLOWMAP:
        return GlowMapping();
    case ST_NORMALMAP:
        return config.normalMapping || config.reliefMapping;
    case ST_HEIGHTMAP:
        return config.reliefMapping;
    case ST_PHYSICALMAP:
        return config.physicalMapping;
    case ST_SPECULARMAP:
        return config.specularMapping;
    case ST_REFLECTIONMAP:
        return ReflectionMapping();
    default:
        return true;
    }
}

} // namespace Renderer::detail
