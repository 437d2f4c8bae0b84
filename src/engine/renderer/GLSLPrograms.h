#pragma once

// FIXME: stand in for the GLSL program manager's start and stop until the programs exist:
// they build and free nothing yet.
void GLSL_InitGPUShaders();
void GLSL_ShutdownGPUShaders();
