#include "engine/client/Client.h"

#include "engine/core/errors/Errors.h"
#include "engine/renderer/OpenGLStart.h"
#include "engine/renderer/RendererSettings.h"
#include "engine/sys/GLimp.h"

// FIXME: stands in for the renderer's start through its export table until that exists:
// the settings, then the OpenGL start.
void CL_StartRenderer()
{
    R_RegisterSettings();
    if (GLimp_Window())
        return;
    if (!R_InitOpenGL()) {
        GLimp_DestroyWindow();
        Sys::Error("Couldn't load a renderer.");
    }
}
