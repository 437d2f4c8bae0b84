/*
 * Brings up the window, its context and the driver's capabilities once; later calls return early
 * while a window exists. Cvars and workarounds are set before GLimp_Init, and vendor, extension
 * and driver queries follow it because they need the context.
 */
#include "engine/renderer/OpenGLStart.h"

#include <SDL.h>

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/sys/DriverTypes.h"
#include "engine/sys/DriverVendors.h"
#include "engine/sys/GLExtensions.h"
#include "engine/sys/GLWorkarounds.h"
#include "engine/sys/GLimpInit.h"
#include "engine/sys/WindowSettings.h"

bool R_InitOpenGL()
{
    glconfig_t& config = GLimp_Config();
    if (GLimp_Window())
        return true;
    config.driverType = GLDriverType::Integrated;
    Cvar_Get("r_sdlDriver", "", Cvar::ReadOnly);
    Cvar_Get("r_allowResize", "0", Cvar::LegacyLatch);
    Cvar_Get("r_centerWindow", "0", 0);
    Cvar_Get("r_displayIndex", "0", 0);
    GLimp_LatchWorkarounds();
    Cmd_AddCommand("minimize", &GLimp_Minimize);

    // The r_mode cvar must be registered before this call, as the result is dereferenced at once.
    int mode = Cvar_FindVar("r_mode")->intValue;
    if (GLimp_Init(mode, r_fullscreen.Get(), !r_noBorder.Get()) != GLimpResult::Ok) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    config.hardwareType = GLHardwareType::Generic;
    GL_DetectVendors();
    GLimp_ReadExtensionList();
    GLimp_SetDriverTypes();
    GLimp_InitExtensions();
    return true;
}
