/*
 * Logs the start and shutdown of vertex buffers and syncs the render thread, making no buffers.
 */
#include "engine/renderer/detail/BufferStandIns.h"

#include "engine/core/log/Log.h"
#include "engine/sys/GLimp.h"

void R_InitVBOs()
{
    Log::DefaultLogger().Debug("------- R_InitVBOs -------");
    R_SyncRenderThread();
}

void R_ShutdownVBOs()
{
    Log::DefaultLogger().Debug("------- R_ShutdownVBOs -------");
}

void R_VBOList_f() { }
