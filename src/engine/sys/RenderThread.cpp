#include "engine/sys/RenderThread.h"

#include "engine/sys/GLimp.h"

void GLimp_SpawnRenderThread()
{
    GLimp_Config().smpActive = false;
}

void GLimp_ShutdownRenderThread()
{
    GLimp_Config().smpActive = false;
}
