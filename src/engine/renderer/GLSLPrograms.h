#pragma once

// FIXME: stand in for the GLSL program manager's start and stop until the programs exist:
// they build and free nothing yet.
void GLSL_InitGPUShaders();
void GLSL_ShutdownGPUShaders();
// Builds every permutation of every program waiting in the build queue.
void GLSL_BuildQueuedPrograms();
