#pragma once

#include <string>

struct shaderDeform_t;

// The "#define DEFORM_STEPS" line of a material's vertex deforms; deforms the vertex shader
// does not do add nothing.
[[nodiscard]] std::string GLSL_DeformStepsText(const shaderDeform_t* deforms, int numDeforms);

// The index of the deform vertex shader for these deforms (null with 0 for none), compiled
// on first request and shared by every material with the same steps. Indices hold until the
// GLSL programs stop. Throws ShaderException when the shader does not compile; a later
// request tries again.
[[nodiscard]] int GLSL_GetDeformShaderIndex(const shaderDeform_t* deforms, int numDeforms);
