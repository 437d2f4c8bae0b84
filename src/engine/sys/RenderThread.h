#pragma once

// FIXME: stands in for the render thread's start until the render thread exists: the
// renderer stays single-threaded, smpActive false.
void GLimp_SpawnRenderThread();
void GLimp_ShutdownRenderThread();
