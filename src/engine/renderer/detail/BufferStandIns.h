#pragma once

// FIXME: stand in for the vertex and index buffers until they exist: their start and
// shut-down banners and their list command.

// "------- R_InitVBOs -------" and "------- R_ShutdownVBOs -------".
void R_InitVBOs();
void R_ShutdownVBOs();

// "listVBOs".
void R_VBOList_f();
