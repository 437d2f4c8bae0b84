#pragma once

// The GLSL start: chooses the source mode (external files when shaderpath is set, falling
// back to the built-in sources) and creates the programs; built-in sources that fail end the
// program.
void GLSL_InitGPUShaders();
// Creates and prepares the programs from the current source mode; throws ShaderException.
void GLSL_CreateGPUShaders();
// At the end of a world load: the compute header of the world's largest stage count, and the
// culling program with the material system.
void GLSL_InitWorldShaders();
// Deletes every program and deform shader; deform indices start again at 0.
void GLSL_ShutdownGPUShaders();
// Builds every deform-0 permutation of every program waiting in the build queue.
void GLSL_BuildQueuedPrograms();
