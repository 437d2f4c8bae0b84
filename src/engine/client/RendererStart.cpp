#include "engine/client/Client.h"

#include "engine/client/InputStart.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/errors/Errors.h"
#include "engine/renderer/GfxInfo.h"
#include "engine/renderer/OpenGLStart.h"
#include "engine/renderer/RendererImports.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/sys/GLimp.h"

// FIXME: stands in for the renderer's start through its export table until that exists:
// the import table, the settings, "gfxinfo", the OpenGL start, and "gfxinfo" printed once.
void CL_StartRenderer()
{
    ri.IN_Init = IN_Init;
    R_RegisterSettings();
    Cmd_AddCommand("gfxinfo", &R_GfxInfoCmd);
    if (!R_InitOpenGL()) {
        GLimp_DestroyWindow();
        Sys::Error("Couldn't load a renderer.");
    }
    R_GfxInfoCmd();
}
