#pragma once

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/records/RendererSettings.h"

namespace Renderer::Test {

// The renderer's settings, and the window settings that the renderer start leaves to the
// window code, for tests that start GL on the test command's display.
inline void RegisterLiveStartSettings()
{
    Cvar_Get("r_sdlDriver", "", Cvar::ReadOnly);
    for (const char* name : { "r_allowResize", "r_centerWindow", "r_displayIndex" })
        Cvar_Get(name, "0", 0);
    R_RegisterSettings();
}

} // namespace Renderer::Test
