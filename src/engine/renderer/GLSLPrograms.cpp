#include "engine/renderer/GLSLPrograms.h"

void GLSL_InitGPUShaders() { }

void GLSL_ShutdownGPUShaders() { }
