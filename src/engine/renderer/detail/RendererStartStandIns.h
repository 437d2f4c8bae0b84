#pragma once

#include "engine/renderer/shader/Shader.h"

// FIXME: stands in for the GLSL programs' deform vertex program lookup until it exists.

// The deform vertex program for a shader's deforms; 0 when there are none.
[[nodiscard]] int R_DeformShaderIndex(const shaderDeform_t* deforms, int numDeforms);
