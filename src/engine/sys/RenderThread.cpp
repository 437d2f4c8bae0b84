#include "engine/sys/RenderThread.h"

#include "engine/sys/GLimp.h"

void GLimp_SpawnRenderThread()
{
    GLimp_Config().smpActive = false;
}
