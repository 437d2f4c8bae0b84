#include "engine/client/Client.h"

#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/errors/Errors.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/sys/GLimpInit.h"
#include "engine/sys/WindowSettings.h"

// FIXME: stands in for the renderer's start through its export table until that exists:
// the settings, then the window and its context.
void CL_StartRenderer()
{
    R_RegisterSettings();
    if (GLimp_Window())
        return;
    Cvar_Get("r_sdlDriver", "", Cvar::ReadOnly);
    Cvar_Get("r_allowResize", "0", Cvar::LegacyLatch);
    Cvar_Get("r_centerWindow", "0", 0);
    Cvar_Get("r_displayIndex", "0", 0);
    Cmd_AddCommand("minimize", &GLimp_Minimize);

    int mode = Cvar_FindVar("r_mode")->intValue;
    if (GLimp_Init(mode, r_fullscreen.Get(), !r_noBorder.Get()) != GLimpResult::Ok) {
        GLimp_DestroyWindow();
        Sys::Error("Couldn't load a renderer.");
    }
}
