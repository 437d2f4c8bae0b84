#pragma once

// FIXME: stand in for the framebuffer and buffer objects until they exist: their start and
// shut-down banners and their list commands.

// "------- R_InitFBOs -------" and "------- R_ShutdownFBOs -------".
void R_InitFBOs();
void R_ShutdownFBOs();
// "------- R_InitVBOs -------" and "------- R_ShutdownVBOs -------".
void R_InitVBOs();
void R_ShutdownVBOs();

// "listFBOs", "listVBOs".
void R_FBOList_f();
void R_VBOList_f();
