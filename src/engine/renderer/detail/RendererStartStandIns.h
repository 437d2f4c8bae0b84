#pragma once

#include "engine/renderer/shader/Shader.h"

// FIXME: stand in until their own code exists: the deform vertex program lookup of the GLSL
// programs and the listing commands of the image and shader tables.

// The deform vertex program for a shader's deforms; 0 when there are none.
[[nodiscard]] int R_DeformShaderIndex(const shaderDeform_t* deforms, int numDeforms);

// "listImages", "listShaders".
void R_ImageList_f();
void R_ShaderList_f();
