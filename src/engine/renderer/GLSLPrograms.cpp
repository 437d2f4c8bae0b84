#include "engine/renderer/GLSLPrograms.h"

void GLSL_InitGPUShaders() { }

void GLSL_ShutdownGPUShaders() { }

void GLSL_BuildQueuedPrograms() { }
