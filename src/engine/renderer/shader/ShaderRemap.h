#pragma once

// Draws every shader named oldShader as newShader from now on; remapping a shader onto itself
// undoes it. The third argument is accepted and ignored.
void R_RemapShader(const char* oldShader, const char* newShader, const char* timeOffset);
