#pragma once

// The GLSL start: chooses the source mode (external files when shaderpath is set, falling
// back to the built-in sources) and creates the programs; built-in sources that fail end the
// program.
void GLSL_InitGPUShaders();
// Creates and prepares the programs from the current source mode; throws ShaderException.
void GLSL_CreateGPUShaders();
// Deletes every program and deform shader; deform indices start again at 0.
void GLSL_ShutdownGPUShaders();
// Builds every permutation of every program waiting in the build queue.
void GLSL_BuildQueuedPrograms();
